/*
 * Looks up localized texts by id and language in a span of StringResource entries, falling back
 * through related and default languages. One program-wide span is set by DeclareProgramStrings and
 * read by LoadString.
 */
#include "platform/base/StringTable.h"

#include <mutex>

namespace platform {

const StringResource* StringTable::FindExact(std::uint32_t id, LanguageId language) const noexcept {
  for (const StringResource& resource : resources_) {
    if (resource.id == id && resource.language == language) {
      return &resource;
    }
  }
  return nullptr;
}

const StringResource* StringTable::FindPrimary(std::uint32_t id,
                                               LanguageId language) const noexcept {
  for (const StringResource& resource : resources_) {
    if (resource.id == id && PrimaryLanguage(resource.language) == PrimaryLanguage(language)) {
      return &resource;
    }
  }
  return nullptr;
}

std::u16string_view StringTable::Find(std::uint32_t id, LanguageId language) const noexcept {
  // The search goes by exact language first, then by the same primary language when that primary
  // is not 0. Finally it tries exact matches for neutral, system default and US English, in that
  // order. Within each step the first entry in table order wins, and finding no match gives an
  // empty view.
  const StringResource* found = FindExact(id, language);
  if (found == nullptr && PrimaryLanguage(language) != 0) {
    found = FindPrimary(id, language);
  }
  for (const LanguageId fallback : {kLanguageNeutral, kLanguageSystemDefault, kLanguageEnglishUs}) {
    if (found == nullptr) {
      found = FindExact(id, fallback);
    }
  }
  return found == nullptr ? std::u16string_view() : found->text;
}

namespace {

struct ProgramStrings {
  std::mutex lock;
  // Only the span is stored, not a copy of the entries. The declared resources must outlive every
  // view that LoadString returns.
  std::span<const StringResource> resources;  // guarded by lock
};

ProgramStrings& TheProgramStrings() {
  // A function-local static is constructed on the first call, and C++ makes that initialization
  // thread-safe.
  static ProgramStrings strings;
  return strings;
}

}  // namespace

void DeclareProgramStrings(std::span<const StringResource> resources) {
  ProgramStrings& strings = TheProgramStrings();
  const std::lock_guard guard(strings.lock);
  strings.resources = resources;
}

std::u16string_view LoadString(std::uint32_t id, LanguageId language) {
  ProgramStrings& strings = TheProgramStrings();
  // The lock covers only reading the span. The returned view points into the declared resources,
  // not into the guarded state.
  const std::lock_guard guard(strings.lock);
  return StringTable(strings.resources).Find(id, language);
}

}  // namespace platform
