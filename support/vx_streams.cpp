/*
 * Keeps the reference count; release copies it because destroy frees the object.
 */
#include "support/vx_streams.h"

void vx_ref_object::destroy() { delete this; }

int32_t vx_ref_object::add_ref() { return refs_++; }

int32_t vx_ref_object::release() {
  int32_t left = --refs_;
  if (left < 1) destroy();
  return left;
}
