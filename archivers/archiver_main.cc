// PKUNPAK.EXE, PKXARC.EXE, PKPAK.EXE and PKARC.EXE: one program under four
// names, each the archiver its name says.
#include "archivers/archiver_entry.h"

int main(int argc, char** argv) { return archivers::RunArchiverByName(argc, argv); }
