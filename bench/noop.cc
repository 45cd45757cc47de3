// The no-op archiver of the benchmark: installed as PKUNPAK.EXE and PKPAK.EXE,
// it ends at once with exit code 0, so that a run measures only what the
// tools add to starting one process per archive.
int main() { return 0; }
