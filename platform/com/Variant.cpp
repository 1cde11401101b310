/*
 * Implements the VARIANT helpers over the fixed set of types listed in the header, and the Variant
 * and ArgumentList owners built on them. VariantClear and VariantCopy reject any other vt with
 * DISP_E_BADVARTYPE before touching anything. Variant's copy constructor, destructor and put go
 * through these helpers, while the From factories fill value_ directly, taking a reference or a
 * copy where the type owns something. ArgumentList takes each Variant's contents through Detach
 * and clears them itself.
 */
#include "platform/com/Variant.h"

#include <algorithm>
#include <utility>

#include "platform/com/Dispatch.h"

namespace {

// A text array is recognised only by this combined tag; VT_ARRAY with any other element type
// counts as unknown.
constexpr VARTYPE kTextArray = VT_ARRAY | VT_BSTR;

bool IsKnownType(VARTYPE type) noexcept {
  switch (type) {
    case VT_EMPTY:
    case VT_I4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_BOOL:
    case VT_UNKNOWN:
    case kTextArray:
      return true;
    default:
      return false;
  }
}

}  // namespace

void VariantInit(VARIANT* value) noexcept {
  value->vt = VT_EMPTY;
  value->lVal = 0;
}

HRESULT VariantClear(VARIANT* value) noexcept {
  if (value == nullptr) {
    return E_POINTER;
  }
  if (!IsKnownType(value->vt)) {
    return DISP_E_BADVARTYPE;
  }
  switch (value->vt) {
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    case VT_UNKNOWN:
      if (value->punkVal != nullptr) {
        value->punkVal->Release();
      }
      break;
    case VT_DISPATCH:
      if (value->pdispVal != nullptr) {
        value->pdispVal->Release();
      }
      break;
    case kTextArray:
      // Only a locked array stops the clear and keeps the value; any other result of
      // SafeArrayDestroy still resets the value to empty.
      if (const HRESULT hr = SafeArrayDestroy(value->parray); hr == DISP_E_ARRAYISLOCKED) {
        return hr;
      }
      break;
    default:
      break;
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
  if (target == nullptr || source == nullptr) {
    return E_POINTER;
  }
  if (!IsKnownType(source->vt)) {
    return DISP_E_BADVARTYPE;
  }
  // The target is cleared before the copy is made, so when the array copy below fails, the target
  // is left VT_EMPTY rather than with its old contents.
  if (const HRESULT hr = VariantClear(target); FAILED(hr)) {
    return hr;
  }
  // A bitwise copy is already right for the plain types; the cases below replace an owned member
  // with its own copy, or add a reference.
  VARIANT copy = *source;
  switch (source->vt) {
    case VT_BSTR:
      copy.bstrVal = source->bstrVal == nullptr
                         ? nullptr
                         : SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      break;
    case VT_UNKNOWN:
      if (copy.punkVal != nullptr) {
        copy.punkVal->AddRef();
      }
      break;
    case VT_DISPATCH:
      if (copy.pdispVal != nullptr) {
        copy.pdispVal->AddRef();
      }
      break;
    case kTextArray:
      if (const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray); FAILED(hr)) {
        return hr;
      }
      break;
    default:
      break;
  }
  *target = copy;
  return S_OK;
}

namespace platform {

// value_ starts VT_EMPTY, so the clear that VariantCopy does first has nothing to free.
Variant::Variant(const Variant& other) { VariantCopy(&value_, &other.value_); }

// The source is left as a default VARIANT, which is VT_EMPTY, so its destructor frees nothing.
Variant::Variant(Variant&& other) noexcept : value_(std::exchange(other.value_, VARIANT{})) {}

// Copy-and-swap: `other` is already a copy or a moved-from value, and the old contents leave with
// it when it is destroyed at the end of the call.
Variant& Variant::operator=(Variant other) noexcept {
  std::swap(value_, other.value_);
  return *this;
}

Variant::~Variant() { VariantClear(&value_); }

Variant Variant::FromInt32(std::int32_t value) noexcept {
  Variant result;
  result.value_.vt = VT_I4;
  result.value_.lVal = value;
  return result;
}

Variant Variant::FromBool(VARIANT_BOOL value) noexcept {
  Variant result;
  result.value_.vt = VT_BOOL;
  result.value_.boolVal = value;
  return result;
}

Variant Variant::FromDouble(double value) noexcept {
  Variant result;
  result.value_.vt = VT_R8;
  result.value_.dblVal = value;
  return result;
}

Variant Variant::FromText(std::u16string_view text) {
  Variant result;
  result.value_.bstrVal = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
  result.value_.vt = VT_BSTR;
  return result;
}

Variant Variant::FromUnknown(IUnknown* object) noexcept {
  Variant result;
  if (object != nullptr) {
    object->AddRef();
  }
  result.value_.vt = VT_UNKNOWN;
  result.value_.punkVal = object;
  return result;
}

Variant Variant::FromDispatch(IDispatch* object) noexcept {
  Variant result;
  if (object != nullptr) {
    object->AddRef();
  }
  result.value_.vt = VT_DISPATCH;
  result.value_.pdispVal = object;
  return result;
}

Variant Variant::FromTextArray(SAFEARRAY* array) {
  Variant result;
  SAFEARRAY* copy = nullptr;
  SafeArrayCopy(array, &copy);
  result.value_.vt = kTextArray;
  result.value_.parray = copy;
  return result;
}

// No copy and no AddRef: the references and buffers held by `value` move over as they are.
Variant Variant::Adopt(VARIANT& value) noexcept {
  Variant result;
  result.value_ = std::exchange(value, VARIANT{});
  return result;
}

// Clearing first means that a callee writing into the slot does not leak what was there before.
VARIANT* Variant::put() noexcept {
  VariantClear(&value_);
  return &value_;
}

void Variant::Detach(VARIANT& target) noexcept { target = std::exchange(value_, VARIANT{}); }

// Each slot owns what Push detached into it, so clearing the slots here is what frees the
// arguments.
ArgumentList::~ArgumentList() {
  for (VARIANT& value : values_) {
    VariantClear(&value);
  }
}

// Pushing a, b, c leaves values_ as c, b, a. The reserve runs before Detach, so if it throws,
// `value` still owns its contents and frees them.
void ArgumentList::Push(Variant value) {
  values_.reserve(values_.size() + 1);  // so that the insert below cannot throw
  VARIANT slot;
  value.Detach(slot);
  values_.insert(values_.begin(), slot);
}

}  // namespace platform
