/*
 * Converts COM values (BSTR strings, string SAFEARRAYs, VARIANTs, interface pointers and IDispatch
 * argument lists) into wire values and back, for the proxy and stub argument templates of the
 * header. Each ToWire reads a value the caller keeps and builds a self-contained wire value from
 * it. Each FromWire builds a fresh, owned COM value from a wire value. Interface pointers never
 * travel as addresses: for each non-null object they go through the ReferenceMarshaller of the
 * context, whose Export and Import turn them into references and back.
 */
#include "platform/com/Marshal.h"

namespace platform {

wire::Text ToWire(BSTR text) {
  if (text == nullptr) {
    return {};
  }
  // The length comes from SysStringLen rather than a terminator, so embedded null characters cross
  // intact. Setting isNull to false keeps an empty but non-null BSTR apart from a null one.
  return {false, std::u16string(text, SysStringLen(text))};
}

UniqueBstr FromWire(const wire::Text& text) {
  if (text.isNull) {
    return UniqueBstr();
  }
  return UniqueBstr(SysAllocStringLen(text.characters.data(),
                                      static_cast<std::uint32_t>(text.characters.size())));
}

HRESULT ToWire(SAFEARRAY* array, wire::TextArray& out) {
  // Cleared first so that every early return leaves no partial elements behind; a null array keeps
  // this cleared form.
  out = {};
  if (array == nullptr) {
    return S_OK;
  }
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return E_INVALIDARG;
  }
  out.isNull = false;
  out.lowerBound = lower;
  // A 64-bit index lets upper equal INT32_MAX without the increment overflowing. Bounds 1..3 give
  // three elements with lowerBound 1; an empty vector reports upper = lower - 1 and adds none.
  for (std::int64_t index = lower; index <= upper; ++index) {
    const auto at = static_cast<std::int32_t>(index);
    UniqueBstr element;
    // SafeArrayGetElement hands back a copy of the string, which element frees once it has been
    // converted.
    if (const HRESULT hr = SafeArrayGetElement(array, &at, element.out()); FAILED(hr)) {
      return hr;
    }
    out.elements.push_back(ToWire(element.get()));
  }
  return S_OK;
}

UniqueSafeArray FromWire(const wire::TextArray& array) {
  if (array.isNull) {
    return UniqueSafeArray();
  }
  UniqueSafeArray result(SafeArrayCreateVector(VT_BSTR, array.lowerBound,
                                               static_cast<std::uint32_t>(array.elements.size())));
  std::int64_t index = array.lowerBound;
  for (const wire::Text& text : array.elements) {
    // Indices start at the sent lower bound, so an array sent with bounds 1..3 comes back with the
    // same bounds.
    const auto at = static_cast<std::int32_t>(index++);
    const UniqueBstr element = FromWire(text);
    // SafeArrayPutElement stores its own copy of the string, so element frees the temporary at the
    // end of each pass.
    SafeArrayPutElement(result.get(), &at, element.get());
  }
  return result;
}

HRESULT ToWire(const VARIANT& value, ReferenceMarshaller& marshaller, wire::VariantValue& out) {
  out = {};
  out.type = value.vt;
  switch (value.vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_I4:
      out.value = value.lVal;
      return S_OK;
    case VT_BOOL:
      out.value = value.boolVal;
      return S_OK;
    case VT_R8:
      out.value = value.dblVal;
      return S_OK;
    case VT_BSTR:
      out.value = ToWire(value.bstrVal);
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      wire::ObjectReference reference;
      // A null object is not exported; the default reference is sent in its place, which Import
      // answers with null.
      IUnknown* object = value.vt == VT_UNKNOWN ? value.punkVal : value.pdispVal;
      const IID& iid = value.vt == VT_UNKNOWN ? IidOf<IUnknown> : IidOf<IDispatch>;
      if (object != nullptr) {
        if (const HRESULT hr = marshaller.Export(object, iid, reference); FAILED(hr)) {
          return hr;
        }
      }
      out.value = std::move(reference);
      return S_OK;
    }
    case VT_ARRAY | VT_BSTR: {
      wire::TextArray array;
      if (const HRESULT hr = ToWire(value.parray, array); FAILED(hr)) {
        return hr;
      }
      out.value = std::move(array);
      return S_OK;
    }
    default:
      // Reset again so that an unsupported type leaves the output empty, as the header promises.
      out = {};
      return DISP_E_BADVARTYPE;
  }
}

HRESULT FromWire(const wire::VariantValue& value, ReferenceMarshaller& marshaller, Variant& out) {
  // Reset first so that a failed Import leaves an empty Variant.
  out = Variant();
  // The decoder has checked that the alternative matches the type.
  switch (value.type) {
    case VT_EMPTY:
      return S_OK;
    case VT_I4:
      out = Variant::FromInt32(std::get<std::int32_t>(value.value));
      return S_OK;
    case VT_BOOL:
      // VT_BOOL travels as the raw 16-bit VARIANT_BOOL, so -1 for true comes back unchanged.
      out = Variant::FromBool(std::get<std::int16_t>(value.value));
      return S_OK;
    case VT_R8:
      out = Variant::FromDouble(std::get<double>(value.value));
      return S_OK;
    case VT_BSTR: {
      VARIANT slot;
      slot.vt = VT_BSTR;
      // release hands the string to slot and Adopt takes it over, so out alone frees it.
      slot.bstrVal = FromWire(std::get<wire::Text>(value.value)).release();
      out = Variant::Adopt(slot);
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      const auto& reference = std::get<wire::ObjectReference>(value.value);
      const IID& iid = value.type == VT_UNKNOWN ? IidOf<IUnknown> : IidOf<IDispatch>;
      void* object = nullptr;
      if (const HRESULT hr = marshaller.Import(reference, iid, &object); FAILED(hr)) {
        return hr;
      }
      VARIANT slot;
      slot.vt = value.type;
      // punkVal and pdispVal share storage in the VARIANT union, so one assignment serves both
      // VT_UNKNOWN and VT_DISPATCH. The reference that Import returned now belongs to out.
      slot.punkVal = static_cast<IUnknown*>(object);
      out = Variant::Adopt(slot);
      return S_OK;
    }
    case VT_ARRAY | VT_BSTR: {
      VARIANT slot;
      slot.vt = value.type;
      slot.parray = FromWire(std::get<wire::TextArray>(value.value)).release();
      out = Variant::Adopt(slot);
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT SendInterface(IUnknown* object, REFIID iid, std::vector<wire::Value>& values,
                      MarshalContext& context) {
  wire::ObjectReference reference;
  if (object != nullptr) {
    if (const HRESULT hr = context.marshaller.Export(object, iid, reference); FAILED(hr)) {
      return hr;
    }
  }
  // The reference is appended even for a null object, so every later value keeps its argument's
  // position.
  values.emplace_back(std::move(reference));
  return S_OK;
}

HRESULT ReceiveInterface(ValueCursor& cursor, REFIID iid, void** out, MarshalContext& context) {
  *out = nullptr;
  const auto* reference = cursor.Next<wire::ObjectReference>();
  if (reference == nullptr) {
    return kMismatch;
  }
  return context.marshaller.Import(*reference, iid, out);
}

HRESULT ProxyArgument<DISPPARAMS*>::Send(DISPPARAMS* parameters, std::vector<wire::Value>& values,
                                         MarshalContext& context) {
  wire::DispatchArguments arguments;
  if (parameters != nullptr) {
    // Named arguments are refused; only positional ones cross.
    if (parameters->cNamedArgs != 0) {
      return E_NOTIMPL;
    }
    if (parameters->cArgs > 0 && parameters->rgvarg == nullptr) {
      return E_INVALIDARG;
    }
    // rgvarg is copied in its stored order, so values[i] is rgvarg[i] on both sides; a null
    // DISPPARAMS sends an empty list.
    arguments.values.resize(parameters->cArgs);
    for (std::uint32_t i = 0; i < parameters->cArgs; ++i) {
      if (const HRESULT hr = ToWire(parameters->rgvarg[i], context.marshaller, arguments.values[i]);
          FAILED(hr)) {
        return hr;
      }
    }
  }
  values.emplace_back(std::move(arguments));
  return S_OK;
}

HRESULT StubArgument<DISPPARAMS*>::Load(ValueCursor& cursor, MarshalContext& context) {
  const auto* arguments = cursor.Next<wire::DispatchArguments>();
  if (arguments == nullptr) {
    return kMismatch;
  }
  held.resize(arguments->values.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (const HRESULT hr = FromWire(arguments->values[i], context.marshaller, held[i]);
        FAILED(hr)) {
      return hr;
    }
  }
  // The callee reads the values in place; `held` keeps owning them.
  slots.reserve(held.size());
  for (const Variant& value : held) {
    // These are bitwise copies: slots shares the strings and interfaces that held owns and
    // releases nothing itself.
    slots.push_back(*value);
  }
  // rgvarg points into slots, so slots must not grow after this. With no named arguments, the id
  // array is null and its count is zero.
  parameters = {slots.data(), nullptr, static_cast<std::uint32_t>(slots.size()), 0};
  return S_OK;
}

}  // namespace platform
