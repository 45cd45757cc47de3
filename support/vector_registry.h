// The interrupt vector registry: 20 numbered slots, each replacing one
// interrupt vector and keeping the one it replaced, all put back at exit.
//
// The table is written only by the main line. Interrupt handlers may read
// the SavedVector of their slot at any moment: a hook stores it before the
// new vector is installed, an unhook clears it only after the old vector is
// back. InitVectorRegistry runs once, after the console layer's start step.
#ifndef ARCSWEEP_SUPPORT_VECTOR_REGISTRY_H_
#define ARCSWEEP_SUPPORT_VECTOR_REGISTRY_H_

#include <cstddef>

#include "machine/types.h"

namespace support {

/// One slot, packed as in the program's data: 10 bytes, fields in this order.
#pragma pack(push, 1)
struct VectorSlot {
  machine::Byte IntNumber;        ///< interrupt of the slot
  machine::FarPtr SavedVector;    ///< vector in force when hooked; 0:0 when free
  machine::FarPtr HandlerVector;  ///< handler that HookVector installed
  machine::Byte Installed;        ///< 1 while hooked, 0 when free
};
#pragma pack(pop)
static_assert(sizeof(VectorSlot) == 10);
static_assert(offsetof(VectorSlot, SavedVector) == 1 && offsetof(VectorSlot, HandlerVector) == 5 &&
              offsetof(VectorSlot, Installed) == 9);

/// Number of slots; slots are numbered 1 to kVectorSlotCount.
inline constexpr machine::Byte kVectorSlotCount = 20;

/// The slots; slot n is VectorSlots[n - 1].
extern VectorSlot VectorSlots[kVectorSlotCount];

/// Installs handler on interrupt in slot (1..20), keeping the old vector;
/// false with nothing changed for a slot out of range or already hooked.
bool HookVector(machine::Byte interrupt, machine::Byte slot, machine::FarPtr handler);

/// Puts back the vector the slot replaced and frees it; a slot out of range
/// or free is ignored. IntNumber and HandlerVector keep their values.
void UnhookVector(machine::Byte slot);

/// UnhookVector for slots 20 down to 1.
void UnhookAllVectors();

/// Empties every slot without touching the vector table.
void ClearVectorSlots();

/// The registry's start step: clears the slots and joins the exit chain.
void InitVectorRegistry();

/// The registry's exit procedure: puts back the previous exit procedure,
/// then unhooks every slot.
void VectorRegistryExit();

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_VECTOR_REGISTRY_H_
