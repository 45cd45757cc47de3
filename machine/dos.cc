#include "machine/dos.h"

namespace machine {

void Dos::Int21(Regs& r) {
  Word err = kOk;
  switch (r.ah()) {
    case 0x19:
      r.set_al(GetDefaultDrive());
      return;
    case 0x0E:
      r.set_al(SelectDrive(r.dl()));
      return;
    case 0x30: {
      Word v = Version();
      r.ax = v;
      r.bx = 0;
      r.cx = 0;
      return;
    }
    case 0x36: {
      DiskFree info;
      if (GetDiskFree(r.dl(), &info) != kOk) {
        r.ax = 0xFFFF;
        return;
      }
      r.ax = info.sectors_per_cluster;
      r.bx = info.free_clusters;
      r.cx = info.bytes_per_sector;
      r.dx = info.total_clusters;
      return;
    }
    case 0x48: {
      Word seg = 0;
      err = AllocateMemory(r.bx, &seg);
      if (err == kOk) {
        r.ax = seg;
      } else {
        r.bx = seg;
      }
      break;
    }
    case 0x49:
      err = FreeMemory(r.es);
      break;
    case 0x4A: {
      Word paras = r.bx;
      err = ResizeMemory(r.es, &paras);
      r.bx = paras;
      break;
    }
    case 0x62:
      r.bx = Layout().psp_segment;
      return;
    default:
      err = kInvalidFunction;
      break;
  }
  r.set_carry(err != kOk);
  if (err != kOk) r.ax = err;
}

}  // namespace machine
