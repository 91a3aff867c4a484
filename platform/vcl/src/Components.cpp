/*
 * Implements the object base, the ownership tree and the string list beneath the controls. A
 * component given an owner enters the owner's list on construction and leaves it on destruction,
 * and an owner first destroys what is still in its own list. The lists keep a count beside their
 * vector, which the range checks read, so a change to a vector has to end by refreshing that
 * count. Searches by name or text ignore case.
 */
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "vcl/Classes.h"

namespace vcl {

TObject::~TObject() = default;

void* TObject::operator new(std::size_t size) {
  void* memory = ::operator new(size);
  std::memset(memory, 0, size);
  return memory;
}

void TObject::operator delete(void* memory) noexcept { ::operator delete(memory); }

// The class's own name, without namespaces: "TMainForm".
UnicodeString TObject::ClassName() const {
  // typeid gives the dynamic type, so a vcl::TButton yields "TButton"; inside a constructor or
  // destructor it is the class then being built or torn down.
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  // __cxa_demangle allocates with malloc; on failure the pointer is null, which free accepts.
  std::free(demangled);
  size_t scope = name.rfind("::");
  return UnicodeString(scope == std::string::npos ? name : name.substr(scope + 2));
}

// Reached when no override took the source, so it always throws.
void TPersistent::Assign(const TPersistent* source) {
  throw EConvertError(("Cannot assign a " + (source ? source->ClassName() : UnicodeString(u"nil")).ToUtf8() + " to a " +
                       ClassName().ToUtf8())
                          .c_str());
}

// TComponent

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::GetComponent(int index) const {
  if (index < 0 || index >= componentCount_) throw EListError(u"List index out of bounds");
  return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const UnicodeString& name) const {
  // Without this, an empty name would match the first unnamed component.
  if (name.IsEmpty()) return nullptr;
  UnicodeString wanted = name.UpperCase();
  for (TComponent* component : components_) {
    if (component->Name.UpperCase() == wanted) return component;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // A component that already has an owner is moved, so it is never left in two lists.
  if (component->owner_) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  componentCount_ = static_cast<int>(components_.size());
}

void TComponent::RemoveComponent(TComponent* component) {
  auto found = std::find(components_.begin(), components_.end(), component);
  if (found == components_.end()) return;
  components_.erase(found);
  component->owner_ = nullptr;
  componentCount_ = static_cast<int>(components_.size());
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Unlinking first clears owner_, so the child's destructor does not search this list again.
    // Working from the back destroys the latest component first, and rereading the list each round
    // allows for destructors that remove siblings.
    RemoveComponent(last);
    delete last;
  }
}

// TStrings

UnicodeString& TStrings::GetString(int index) {
  if (index < 0 || index >= count_) throw EListError(u"List index out of bounds");
  return items_[static_cast<size_t>(index)];
}

int TStrings::Add(const UnicodeString& text) {
  items_.push_back(text);
  Sync();
  return count_ - 1;
}

void TStrings::Insert(int index, const UnicodeString& text) {
  if (index < 0 || index > count_) throw EListError(u"List index out of bounds");
  items_.insert(items_.begin() + index, text);
  Sync();
}

void TStrings::Delete(int index) {
  if (index < 0 || index >= count_) throw EListError(u"List index out of bounds");
  items_.erase(items_.begin() + index);
  Sync();
}

void TStrings::Clear() {
  items_.clear();
  Sync();
}

int TStrings::IndexOf(const UnicodeString& text) const {
  UnicodeString wanted = text.UpperCase();
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].UpperCase() == wanted) return static_cast<int>(i);
  }
  return -1;
}

void TStrings::AddStrings(const TStrings* other) {
  items_.insert(items_.end(), other->items_.begin(), other->items_.end());
  Sync();
}

UnicodeString TStrings::GetText() const {
  UnicodeString text;
  // The last line gets a CRLF too: "a", "b" becomes "a\r\nb\r\n", which SetText() turns back into
  // two lines.
  for (const UnicodeString& line : items_) text += line + u"\r\n";
  return text;
}

void TStrings::SetText(const UnicodeString& text) {
  items_.clear();
  const std::u16string& all = text.str();
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = all.size();
    items_.emplace_back(all.substr(start, end - start));
    // CRLF counts as one break, and so does a lone CR or LF: "a\r\n\r\nb" gives "a", "" and "b".
    // At the end of the text, start moves past it and the loop stops.
    start = end + (all.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
  }
  Sync();
}

void TStrings::Assign(const TPersistent* source) {
  const auto* strings = dynamic_cast<const TStrings*>(source);
  if (!strings) return TPersistent::Assign(source);
  if (strings == this) return;
  items_ = strings->items_;
  Sync();
}

}  // namespace vcl
