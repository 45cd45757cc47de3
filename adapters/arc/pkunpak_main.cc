// PKUNPAK.EXE: the unpacking archiver of the tools, played by Debian's arc.
#include "adapters/arc/adapter_entry.h"

int main(int argc, char** argv) { return adapters::RunAdapter(argc, argv, adapters::Role::kUnpacker, "PKUNPAK.EXE"); }
