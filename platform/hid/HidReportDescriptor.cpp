#include "platform/hid/HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <map>

namespace platform {
namespace {

enum class ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

namespace main_tag {
constexpr std::uint8_t kInput = 0x8;
constexpr std::uint8_t kOutput = 0x9;
constexpr std::uint8_t kCollection = 0xA;
constexpr std::uint8_t kFeature = 0xB;
constexpr std::uint8_t kEndCollection = 0xC;
}  // namespace main_tag

namespace global_tag {
constexpr std::uint8_t kUsagePage = 0x0;
constexpr std::uint8_t kLogicalMinimum = 0x1;
constexpr std::uint8_t kLogicalMaximum = 0x2;
constexpr std::uint8_t kReportSize = 0x7;
constexpr std::uint8_t kReportId = 0x8;
constexpr std::uint8_t kReportCount = 0x9;
constexpr std::uint8_t kPush = 0xA;
constexpr std::uint8_t kPop = 0xB;
}  // namespace global_tag

namespace local_tag {
constexpr std::uint8_t kUsage = 0x0;
constexpr std::uint8_t kUsageMinimum = 0x1;
constexpr std::uint8_t kUsageMaximum = 0x2;
}  // namespace local_tag

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint32_t kConstantField = 0x1;
constexpr std::uint32_t kVariableField = 0x2;
constexpr std::size_t kMaxPushedStates = 16;
constexpr std::uint32_t kMaxReportSize = 32;
// A report's length, with its identifier byte, must fit 16 bits.
constexpr std::uint64_t kMaxReportBits = (0xFFFFu - 1u) * 8u;

struct Item {
  ItemType type;
  std::uint8_t tag;
  std::size_t size;
  std::uint32_t value;  // the data, little-endian, zero-extended
  std::int32_t signedValue() const {
    switch (size) {
      case 1:
        return static_cast<std::int8_t>(value);
      case 2:
        return static_cast<std::int16_t>(value);
      default:
        return static_cast<std::int32_t>(value);
    }
  }
};

// Reads a descriptor's items in order.
class ItemReader {
 public:
  explicit ItemReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return offset_ == bytes_.size(); }

  // The next item; nothing when it is cut short. Long items carry nothing that the capabilities
  // need: each comes as a reserved item, which the parser passes over.
  std::optional<Item> Next() {
    const std::uint8_t prefix = bytes_[offset_++];
    if (prefix == kLongItemPrefix) {
      if (Left() < 2 || Left() - 2 < bytes_[offset_]) {
        return std::nullopt;
      }
      offset_ += 2u + bytes_[offset_];
      return Item{ItemType::Reserved, 0, 0, 0};
    }
    constexpr std::array<std::size_t, 4> kSizes{0, 1, 2, 4};
    Item item{static_cast<ItemType>((prefix >> 2) & 0x3), static_cast<std::uint8_t>(prefix >> 4),
              kSizes[prefix & 0x3], 0};
    if (Left() < item.size) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < item.size; ++i) {
      item.value |= std::uint32_t{bytes_[offset_ + i]} << (8 * i);
    }
    offset_ += item.size;
    return item;
  }

 private:
  std::size_t Left() const { return bytes_.size() - offset_; }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

struct GlobalState {
  std::uint16_t usagePage = 0;
  std::int32_t logicalMinimum = 0;
  std::int32_t logicalMaximum = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint8_t reportId = 0;
};

struct UsageRange {
  std::uint16_t page = 0;
  std::uint16_t first = 0;
  std::uint16_t last = 0;
};

// A usage as a local item gives it: with a page of its own, or of the page current at the main
// item that uses it.
struct DeclaredUsage {
  std::optional<std::uint16_t> page;
  std::uint16_t id = 0;
};

// A usage of up to 2 bytes belongs to the current page; one of 4 bytes names its page in its
// upper half.
DeclaredUsage UsageOf(const Item& item) {
  const auto id = static_cast<std::uint16_t>(item.value);
  if (item.size == 4) {
    return {static_cast<std::uint16_t>(item.value >> 16), id};
  }
  return {std::nullopt, id};
}

// The usages declared since the last main item.
struct LocalState {
  std::vector<DeclaredUsage> usages;
  std::optional<DeclaredUsage> usageMinimum;
  std::optional<DeclaredUsage> usageMaximum;

  // A field's usages: its minimum to its maximum, or else its first to its last usage, on the
  // page of the first.
  UsageRange Range(std::uint16_t currentPage) const {
    const DeclaredUsage first =
        usageMinimum.value_or(usages.empty() ? DeclaredUsage{} : usages.front());
    const DeclaredUsage last =
        usageMaximum.value_or(usages.empty() ? DeclaredUsage{} : usages.back());
    return {first.page.value_or(currentPage), first.id, last.id};
  }
};

HidReportType ReportTypeOf(std::uint8_t mainTag) {
  return mainTag == main_tag::kInput    ? HidReportType::Input
         : mainTag == main_tag::kOutput ? HidReportType::Output
                                        : HidReportType::Feature;
}

}  // namespace

// Applies the items one by one to the parse state; each step refuses what would make the
// descriptor malformed.
class HidReportDescriptor::Parser {
 public:
  std::optional<HidReportDescriptor> Parse(std::span<const std::uint8_t> bytes) {
    ItemReader reader(bytes);
    while (!reader.AtEnd()) {
      const std::optional<Item> item = reader.Next();
      if (!item || !Apply(*item)) {
        return std::nullopt;
      }
    }
    if (depth_ != 0) {
      return std::nullopt;
    }
    SetByteLengths();
    return descriptor_;
  }

 private:
  bool Apply(const Item& item) {
    switch (item.type) {
      case ItemType::Main:
        return ApplyMain(item);
      case ItemType::Global:
        return ApplyGlobal(item);
      case ItemType::Local:
        ApplyLocal(item);
        break;
      case ItemType::Reserved:
        break;
    }
    return true;
  }

  // A main item ends the local state, whatever it is.
  bool ApplyMain(const Item& item) {
    switch (item.tag) {
      case main_tag::kCollection:
        BeginCollection();
        break;
      case main_tag::kEndCollection:
        if (depth_ == 0) {
          return false;
        }
        --depth_;
        break;
      case main_tag::kInput:
      case main_tag::kOutput:
      case main_tag::kFeature:
        if (!AddField(ReportTypeOf(item.tag), item.value)) {
          return false;
        }
        break;
      default:
        break;
    }
    local_ = {};
    return true;
  }

  // The first top-level collection's usage is the device's.
  void BeginCollection() {
    if (depth_ == 0 && !topLevelSeen_) {
      topLevelSeen_ = true;
      const DeclaredUsage usage = local_.usages.empty() ? DeclaredUsage{} : local_.usages.front();
      descriptor_.usagePage_ = usage.page.value_or(global_.usagePage);
      descriptor_.usage_ = usage.id;
    }
    ++depth_;
  }

  // Counts the field's bits into its report, and keeps it as a capability unless it is constant
  // padding.
  bool AddField(HidReportType type, std::uint32_t flags) {
    const auto index = static_cast<std::size_t>(type);
    std::uint64_t& bits = reportBits_[index][global_.reportId];
    bits += std::uint64_t{global_.reportSize} * global_.reportCount;
    if (bits > kMaxReportBits) {
      return false;
    }
    if ((flags & kConstantField) != 0 || global_.reportSize == 0 || global_.reportCount == 0) {
      return true;
    }
    const UsageRange usages = local_.Range(global_.usagePage);
    HidReportCapabilities& report = descriptor_.reports_[index];
    if ((flags & kVariableField) == 0 || global_.reportSize == 1) {
      report.buttons.push_back({global_.reportId, usages.page, usages.first, usages.last});
    } else {
      report.values.push_back({global_.reportId, usages.page, usages.first, usages.last,
                               static_cast<std::uint16_t>(global_.reportSize),
                               static_cast<std::uint16_t>(global_.reportCount),
                               global_.logicalMinimum, global_.logicalMaximum});
    }
    return true;
  }

  bool ApplyGlobal(const Item& item) {
    switch (item.tag) {
      case global_tag::kUsagePage:
        global_.usagePage = static_cast<std::uint16_t>(item.value);
        return true;
      case global_tag::kLogicalMinimum:
        global_.logicalMinimum = item.signedValue();
        return true;
      case global_tag::kLogicalMaximum:
        global_.logicalMaximum = item.signedValue();
        return true;
      case global_tag::kReportSize:
        if (item.value > kMaxReportSize) {
          return false;
        }
        global_.reportSize = item.value;
        return true;
      case global_tag::kReportId:
        if (item.value == 0 || item.value > 0xFF) {
          return false;
        }
        global_.reportId = static_cast<std::uint8_t>(item.value);
        descriptor_.usesReportIds_ = true;
        return true;
      case global_tag::kReportCount:
        if (item.value > kMaxReportBits) {
          return false;
        }
        global_.reportCount = item.value;
        return true;
      case global_tag::kPush:
        if (pushed_.size() == kMaxPushedStates) {
          return false;
        }
        pushed_.push_back(global_);
        return true;
      case global_tag::kPop:
        if (pushed_.empty()) {
          return false;
        }
        global_ = pushed_.back();
        pushed_.pop_back();
        return true;
      default:
        return true;
    }
  }

  void ApplyLocal(const Item& item) {
    switch (item.tag) {
      case local_tag::kUsage:
        if (local_.usages.size() < kMaxBytes) {
          local_.usages.push_back(UsageOf(item));
        }
        break;
      case local_tag::kUsageMinimum:
        local_.usageMinimum = UsageOf(item);
        break;
      case local_tag::kUsageMaximum:
        local_.usageMaximum = UsageOf(item);
        break;
      default:
        break;
    }
  }

  // Each report type's longest report, in bytes with its identifier byte.
  void SetByteLengths() {
    for (std::size_t index = 0; index < reportBits_.size(); ++index) {
      std::uint64_t longest = 0;
      for (const auto& [reportId, bits] : reportBits_[index]) {
        longest = std::max(longest, bits);
      }
      descriptor_.reports_[index].byteLength =
          reportBits_[index].empty() ? 0 : static_cast<std::size_t>((longest + 7) / 8 + 1);
    }
  }

  HidReportDescriptor descriptor_;
  GlobalState global_;
  std::vector<GlobalState> pushed_;
  LocalState local_;
  std::size_t depth_ = 0;
  bool topLevelSeen_ = false;
  std::array<std::map<std::uint8_t, std::uint64_t>, 3> reportBits_;
};

std::optional<HidReportDescriptor> HidReportDescriptor::Parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxBytes) {
    return std::nullopt;
  }
  return Parser().Parse(bytes);
}

}  // namespace platform
