/*
 * Encodes messages into length-prefixed little-endian frames and decodes them back, while
 * FrameReader cuts a byte stream into frame bodies. EncodeFrame writes a message's fixed header
 * fields and tagged values through Writer, then fills in the leading length word.
 * FrameReader::Next takes complete bodies off buffered input, and DecodeBody parses each one with
 * Reader. Reader never reads past its span: a short or invalid read sets a failure that sticks and
 * yields zeros. DecodeBody rejects the whole body if anything failed or if bytes are left over.
 */
#include "platform/com/Wire.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace platform::wire {

namespace {

// Writer and Reader copy numbers in native byte order, which matches the wire only because native
// order is little-endian.
static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

// Marks a null text or array in place of its length, so that null stays distinct from an empty one
// of length 0.
constexpr std::uint32_t kNullLength = 0xFFFFFFFFu;

// Reader checks a variant's tag byte against this order, and Writer writes VariantValue's
// alternative index there, so VariantValue's alternatives must keep this order.
enum class VariantTag : std::uint8_t { Empty, Int32, Bool, Double, Text, Object, Array };

class Writer {
 public:
  template <class T>
  requires std::is_arithmetic_v<T>
  void Put(T value) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
  }
  // Written as 16 bytes: Data1, Data2 and Data3, then the 8 bytes of Data4.
  void Put(const GUID& guid) {
    Put(guid.Data1);
    Put(guid.Data2);
    Put(guid.Data3);
    for (const std::uint8_t byte : guid.Data4) {
      Put(byte);
    }
  }
  // u"ab" takes 8 bytes: the length 2 as a 32-bit word, then two 16-bit units.
  void Put(const Text& text) {
    if (text.isNull) {
      Put(kNullLength);
      return;
    }
    Put(static_cast<std::uint32_t>(text.characters.size()));
    for (const char16_t c : text.characters) {
      Put(static_cast<std::uint16_t>(c));
    }
  }
  // Names carry no null marker: a 32-bit count, then one byte per character.
  void Put(const std::string& text) {
    Put(static_cast<std::uint32_t>(text.size()));
    for (const char c : text) {
      Put(static_cast<std::uint8_t>(c));
    }
  }
  void Put(const TextArray& array) {
    if (array.isNull) {
      Put(kNullLength);
      return;
    }
    Put(static_cast<std::uint32_t>(array.elements.size()));
    Put(array.lowerBound);
    for (const Text& text : array.elements) {
      Put(text);
    }
  }
  void Put(const ObjectReference& reference) {
    Put(reference.exporter);
    Put(reference.object);
    Put(reference.iid);
    Put(reference.token);
  }
  // Writes the type, then the variant's alternative index as the tag, then the value unless it is
  // monostate.
  void Put(const VariantValue& variant) {
    Put(variant.type);
    Put(static_cast<std::uint8_t>(variant.value.index()));
    std::visit(
        [this](const auto& value) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(value)>, std::monostate>) {
            Put(value);
          }
        },
        variant.value);
  }
  void Put(const DispatchArguments& arguments) {
    Put(static_cast<std::uint32_t>(arguments.values.size()));
    for (const VariantValue& value : arguments.values) {
      Put(value);
    }
  }
  // The alternative index is the tag that GetValue switches on, so the cases there follow Value's
  // order of alternatives.
  void Put(const Value& value) {
    Put(static_cast<std::uint8_t>(value.index()));
    std::visit([this](const auto& alternative) { Put(alternative); }, value);
  }

  std::vector<std::byte> Take() { return std::move(bytes_); }

 private:
  std::vector<std::byte> bytes_;
};

// Reads values from a body; after the first failure every read fails and Failed() says so.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  bool Failed() const noexcept { return failed_; }
  bool AtEnd() const noexcept { return at_ == bytes_.size(); }

  template <class T>
  requires std::is_arithmetic_v<T> T Get() {
    // On a short read the value stays zero and the reader is failed, so callers can keep reading
    // and check Failed() once at the end.
    T value{};
    if (!Has(sizeof(T))) {
      return value;
    }
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  GUID GetGuid() {
    GUID guid;
    guid.Data1 = Get<std::uint32_t>();
    guid.Data2 = Get<std::uint16_t>();
    guid.Data3 = Get<std::uint16_t>();
    for (std::uint8_t& byte : guid.Data4) {
      byte = Get<std::uint8_t>();
    }
    return guid;
  }
  Text GetText() {
    Text text;
    const auto length = Get<std::uint32_t>();
    if (Failed() || length == kNullLength) {
      return text;
    }
    // Checking the bytes before resizing keeps a forged length from allocating a large string that
    // the body could never fill.
    if (!Has(std::size_t{length} * 2)) {
      return text;
    }
    // Only a length that passed both checks clears isNull.
    text.isNull = false;
    text.characters.resize(length);
    for (char16_t& c : text.characters) {
      c = static_cast<char16_t>(Get<std::uint16_t>());
    }
    return text;
  }
  std::string GetName() {
    std::string text;
    const auto length = Get<std::uint32_t>();
    // The same guard as GetText, at one byte per character.
    if (!Has(length)) {
      return text;
    }
    text.resize(length);
    for (char& c : text) {
      c = static_cast<char>(Get<std::uint8_t>());
    }
    return text;
  }
  TextArray GetTextArray() {
    TextArray array;
    const auto count = Get<std::uint32_t>();
    if (Failed() || count == kNullLength) {
      return array;
    }
    array.lowerBound = Get<std::int32_t>();
    // Each element takes at least its length word: a count beyond that is a lie.
    if (!Has(std::size_t{count} * 4)) {
      return array;
    }
    array.isNull = false;
    array.elements.reserve(count);
    // Stops at the first failed element instead of pushing count failed ones.
    for (std::uint32_t i = 0; i < count && !Failed(); ++i) {
      array.elements.push_back(GetText());
    }
    return array;
  }
  ObjectReference GetReference() {
    ObjectReference reference;
    reference.exporter = GetName();
    reference.object = Get<std::uint64_t>();
    reference.iid = GetGuid();
    reference.token = Get<std::uint64_t>();
    return reference;
  }
  VariantValue GetVariant() {
    VariantValue variant;
    // Type first, then tag, in the order Writer::Put(VariantValue) writes them.
    variant.type = Get<VARTYPE>();
    const auto tag = static_cast<VariantTag>(Get<std::uint8_t>());
    if (Failed()) {
      return variant;
    }
    // The tag must be the one the type calls for, so a decoded VARIANT is always well-formed.
    switch (variant.type) {
      case VT_EMPTY:
        Expect(tag, VariantTag::Empty);
        break;
      case VT_I4:
        if (Expect(tag, VariantTag::Int32)) {
          variant.value = Get<std::int32_t>();
        }
        break;
      case VT_BOOL:
        if (Expect(tag, VariantTag::Bool)) {
          variant.value = Get<std::int16_t>();
        }
        break;
      case VT_R8:
        if (Expect(tag, VariantTag::Double)) {
          variant.value = Get<double>();
        }
        break;
      case VT_BSTR:
        if (Expect(tag, VariantTag::Text)) {
          variant.value = GetText();
        }
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (Expect(tag, VariantTag::Object)) {
          variant.value = GetReference();
        }
        break;
      case VT_ARRAY | VT_BSTR:
        if (Expect(tag, VariantTag::Array)) {
          variant.value = GetTextArray();
        }
        break;
      // Any other vt fails the read; the accepted types are the same set that VariantClear
      // accepts.
      default:
        failed_ = true;
    }
    return variant;
  }
  DispatchArguments GetDispatchArguments() {
    DispatchArguments arguments;
    const auto count = Get<std::uint32_t>();
    // For example, a count of 1000 needs 3000 bytes left before anything is reserved.
    if (!Has(std::size_t{count} * 3)) {
      return arguments;  // a type and a tag at least
    }
    arguments.values.reserve(count);
    for (std::uint32_t i = 0; i < count && !Failed(); ++i) {
      arguments.values.push_back(GetVariant());
    }
    return arguments;
  }
  std::optional<Value> GetValue() {
    const auto tag = Get<std::uint8_t>();
    if (Failed()) {
      return std::nullopt;
    }
    // The tag numbers follow the alternative index that Writer writes for Value.
    switch (tag) {
      case 0:
        return Value(Get<std::int32_t>());
      case 1:
        return Value(Get<std::uint32_t>());
      case 2:
        return Value(Get<std::int16_t>());
      case 3:
        return Value(Get<std::uint16_t>());
      case 4:
        return Value(Get<double>());
      case 5:
        return Value(GetText());
      case 6:
        return Value(GetVariant());
      case 7:
        return Value(GetTextArray());
      case 8:
        return Value(GetGuid());
      case 9:
        return Value(GetReference());
      case 10:
        return Value(GetDispatchArguments());
      default:
        failed_ = true;
        return std::nullopt;
    }
  }

 private:
  // Whether `count` more bytes are there; fails the reader when not.
  bool Has(std::size_t count) {
    // Compared against what is left, since at_ never exceeds the size, so the check cannot
    // overflow.
    if (failed_ || count > bytes_.size() - at_) {
      failed_ = true;
      return false;
    }
    return true;
  }
  bool Expect(VariantTag tag, VariantTag wanted) {
    if (tag != wanted) {
      failed_ = true;
    }
    return !failed_;
  }

  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// A new alternative in Value would also need a case in GetValue; this assertion breaks the build
// until the count is updated.
static_assert(std::variant_size_v<Value> == 11);

}  // namespace

std::vector<std::byte> EncodeFrame(const Message& message) {
  Writer writer;
  writer.Put(std::uint32_t{0});  // the length, filled in below
  writer.Put(static_cast<std::uint8_t>(message.kind));
  writer.Put(message.callId);
  writer.Put(message.object);
  writer.Put(message.iid);
  writer.Put(message.method);
  writer.Put(message.result);
  writer.Put(message.token);
  writer.Put(message.wakeSlot);
  writer.Put(message.wakeGeneration);
  writer.Put(static_cast<std::uint32_t>(message.values.size()));
  for (const Value& value : message.values) {
    writer.Put(value);
  }
  std::vector<std::byte> frame = writer.Take();
  // The length counts the body only, not its own 4 bytes: a 65-byte frame carries the length 61.
  const auto length = static_cast<std::uint32_t>(frame.size() - sizeof(std::uint32_t));
  std::memcpy(frame.data(), &length, sizeof length);
  return frame;
}

// The fixed header read below is 61 bytes (kind 1, callId 8, object 8, iid 16, method 4, result 4,
// token 8, the two wake words 4 each, value count 4), so a body with no values is exactly that
// long.
std::optional<Message> DecodeBody(std::span<const std::byte> body) {
  Reader reader(body);
  Message message;
  const auto kind = reader.Get<std::uint8_t>();
  // Kinds are accepted as one contiguous range from Hello to Grant.
  if (kind < static_cast<std::uint8_t>(MessageKind::Hello) ||
      kind > static_cast<std::uint8_t>(MessageKind::Grant)) {
    return std::nullopt;
  }
  message.kind = static_cast<MessageKind>(kind);
  message.callId = reader.Get<std::uint64_t>();
  message.object = reader.Get<std::uint64_t>();
  message.iid = reader.GetGuid();
  message.method = reader.Get<std::uint32_t>();
  message.result = reader.Get<HRESULT>();
  message.token = reader.Get<std::uint64_t>();
  message.wakeSlot = reader.Get<std::uint32_t>();
  message.wakeGeneration = reader.Get<std::uint32_t>();
  const auto count = reader.Get<std::uint32_t>();
  if (reader.Failed() || count > body.size()) {
    return std::nullopt;  // each value takes a byte
  }
  // The bound just checked keeps this reserve no larger than the body.
  message.values.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<Value> value = reader.GetValue();
    if (!value || reader.Failed()) {
      return std::nullopt;
    }
    message.values.push_back(std::move(*value));
  }
  // Trailing bytes after the last value reject the body, just as a failed read does.
  if (reader.Failed() || !reader.AtEnd()) {
    return std::nullopt;
  }
  return message;
}

void FrameReader::Append(std::span<const std::byte> bytes) {
  // When the last Next consumed everything, the buffer restarts empty instead of growing behind
  // start_; a partly read buffer keeps its consumed prefix until a later Next drains it.
  if (start_ > 0 && start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::byte>> FrameReader::Next() {
  // Once the stream is malformed it stays so: without a trusted length there is no way to find
  // where the next frame starts.
  if (malformed_) {
    return std::nullopt;
  }
  const std::size_t available = pending_.size() - start_;
  if (available < sizeof(std::uint32_t)) {
    return std::nullopt;
  }
  std::uint32_t length = 0;
  std::memcpy(&length, pending_.data() + start_, sizeof length);
  // A length over kMaxBodyLength is rejected from the header alone, before waiting for a body that
  // large.
  if (length > kMaxBodyLength) {
    malformed_ = true;
    return std::nullopt;
  }
  // An incomplete frame: with 10 bytes pending and a length of 20, nothing is taken until 14 more
  // bytes arrive.
  if (available - sizeof length < length) {
    return std::nullopt;
  }
  const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(start_ + sizeof length);
  std::vector<std::byte> body(begin, begin + length);
  // start_ moves past the frame, but its bytes stay in pending_ until everything has been
  // consumed.
  start_ += sizeof length + length;
  if (start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  }
  return body;
}

}  // namespace platform::wire
