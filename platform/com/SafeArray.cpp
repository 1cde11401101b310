/*
 * Implements a one-dimensional SAFEARRAY that holds only BSTRs. It stores a lower bound, a vector
 * of owning BSTR slots and a lock count. Element access goes through Slot, which maps an index to
 * a slot using the lower bound. Lock and Unlock adjust the count, and Destroy refuses to free the
 * array while that count is nonzero.
 */
#include "platform/com/SafeArray.h"

#include <vector>

struct SAFEARRAY {
  std::int32_t lowerBound = 0;
  std::vector<UniqueBstr> elements;
  std::uint32_t locks = 0;
};

namespace {

// The slot of `index`, or null when it lies outside the bounds.
UniqueBstr* Slot(SAFEARRAY* array, const std::int32_t* index) noexcept {
  if (array == nullptr || index == nullptr) {
    return nullptr;
  }
  // Computed in 64 bits so extreme index and bound values cannot overflow. With lowerBound 5 and
  // three elements, index 7 gives offset 2, which is valid, while index 4 gives -1 and returns
  // null.
  const std::int64_t offset = std::int64_t{*index} - array->lowerBound;
  if (offset < 0 || offset >= static_cast<std::int64_t>(array->elements.size())) {
    return nullptr;
  }
  return &array->elements[static_cast<std::size_t>(offset)];
}

BSTR CopyText(BSTR text) {
  // A null text stays null. Otherwise the copy uses the stored length instead of stopping at a
  // null character.
  return text == nullptr ? nullptr : SysAllocStringLen(text, SysStringLen(text));
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, std::int32_t lowerBound, std::uint32_t count) {
  if (type != VT_BSTR) {
    return nullptr;
  }
  // The elements start as null BSTRs and the lock count at zero. Deleting the array frees every
  // text through its owning slot.
  auto* array = new SAFEARRAY{lowerBound, {}, 0};
  array->elements.resize(count);
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) noexcept {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  if (array->locks != 0) {
    return DISP_E_ARRAYISLOCKED;
  }
  delete array;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (copy == nullptr) {
    return E_POINTER;
  }
  *copy = nullptr;
  if (array == nullptr) {
    return S_OK;
  }
  // The copy is held by UniqueSafeArray until it is filled, so an exception while copying destroys
  // the partial copy. The lower bound is carried over, but the locks are not.
  platform::UniqueSafeArray result(SafeArrayCreateVector(
      VT_BSTR, array->lowerBound, static_cast<std::uint32_t>(array->elements.size())));
  for (std::size_t i = 0; i < array->elements.size(); ++i) {
    result.get()->elements[i].reset(CopyText(array->elements[i].get()));
  }
  *copy = result.release();
  return S_OK;
}

std::uint32_t SafeArrayGetDim(SAFEARRAY* array) noexcept { return array == nullptr ? 0 : 1; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, std::uint32_t dimension,
                           std::int32_t* bound) noexcept {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  if (bound == nullptr) {
    return E_POINTER;
  }
  if (dimension != 1) {
    return DISP_E_BADINDEX;
  }
  *bound = array->lowerBound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, std::uint32_t dimension,
                           std::int32_t* bound) noexcept {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  if (bound == nullptr) {
    return E_POINTER;
  }
  if (dimension != 1) {
    return DISP_E_BADINDEX;
  }
  *bound = static_cast<std::int32_t>(std::int64_t{array->lowerBound} +
                                     static_cast<std::int64_t>(array->elements.size()) - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const std::int32_t* index, BSTR* text) {
  if (text == nullptr) {
    return E_POINTER;
  }
  UniqueBstr* slot = Slot(array, index);
  if (slot == nullptr) {
    // A null slot means either a null array or an index out of bounds, and the check on the array
    // tells the two cases apart.
    return array == nullptr ? E_INVALIDARG : DISP_E_BADINDEX;
  }
  *text = CopyText(slot->get());
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index, BSTR text) {
  UniqueBstr* slot = Slot(array, index);
  if (slot == nullptr) {
    return array == nullptr ? E_INVALIDARG : DISP_E_BADINDEX;
  }
  slot->reset(CopyText(text));
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) noexcept {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  ++array->locks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) noexcept {
  if (array == nullptr) {
    return E_INVALIDARG;
  }
  // Refusing at zero keeps the unsigned count from wrapping around.
  if (array->locks == 0) {
    return E_UNEXPECTED;
  }
  --array->locks;
  return S_OK;
}
