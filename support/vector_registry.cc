#include "support/vector_registry.h"

#include "support/runtime.h"

namespace support {

VectorSlot VectorSlots[kVectorSlotCount] = {};

namespace {

ExitProcedure previous_exit = nullptr;

bool ValidSlot(machine::Byte slot) { return slot >= 1 && slot <= kVectorSlotCount; }

}  // namespace

bool HookVector(machine::Byte interrupt, machine::Byte slot, machine::FarPtr handler) {
  if (!ValidSlot(slot)) return false;
  VectorSlot& s = VectorSlots[slot - 1];
  if (s.Installed != 0) return false;
  s.IntNumber = interrupt;
  s.SavedVector = GetVector(interrupt);
  SetVector(interrupt, handler);
  s.HandlerVector = handler;
  s.Installed = 1;
  return true;
}

void UnhookVector(machine::Byte slot) {
  if (!ValidSlot(slot)) return;
  VectorSlot& s = VectorSlots[slot - 1];
  if (s.Installed == 0) return;
  SetVector(s.IntNumber, s.SavedVector);
  s.Installed = 0;
  s.SavedVector = machine::FarPtr{};
}

void UnhookAllVectors() {
  for (machine::Byte slot = kVectorSlotCount; slot >= 1; --slot) UnhookVector(slot);
}

void ClearVectorSlots() {
  for (VectorSlot& s : VectorSlots) s = VectorSlot{0, machine::FarPtr{}, machine::FarPtr{}, 0};
}

void InitVectorRegistry() {
  ClearVectorSlots();
  previous_exit = ExitChain;
  ExitChain = &VectorRegistryExit;
}

void VectorRegistryExit() {
  ExitChain = previous_exit;
  UnhookAllVectors();
}

}  // namespace support
