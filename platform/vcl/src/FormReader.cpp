// Builds a form from its definition: components by class name, fields and
// handlers through the form's binding table, properties by name.
#include <any>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

#include "Dfm.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/Resources.h"

namespace vcl {
namespace {

using dfm::Value;
using NameTable = std::vector<std::pair<const char*, int>>;

// The NamesOf() overloads are picked by the pointer's type alone; callers pass a null pointer that
// is never read. A property of a new enum type needs an overload here, or Reader::Set() will not
// compile for it. Names are matched exactly, including case.
const NameTable& NamesOf(TFormBorderStyle*) {
  static const NameTable t{{"bsNone", bsNone},     {"bsSingle", bsSingle},         {"bsSizeable", bsSizeable},
                           {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}};
  return t;
}
// Looked up once for each name of a set, so BorderIcons = [biSystemMenu, biMinimize] makes two
// searches of this table.
const NameTable& NamesOf(TBorderIcon*) {
  static const NameTable t{
      {"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize}, {"biMaximize", biMaximize}, {"biHelp", biHelp}};
  return t;
}
const NameTable& NamesOf(TFormStyle*) {
  static const NameTable t{
      {"fsNormal", fsNormal}, {"fsMDIChild", fsMDIChild}, {"fsMDIForm", fsMDIForm}, {"fsStayOnTop", fsStayOnTop}};
  return t;
}
const NameTable& NamesOf(TPosition*) {
  static const NameTable t{{"poDesigned", poDesigned},
                           {"poDefault", poDefault},
                           {"poDefaultPosOnly", poDefaultPosOnly},
                           {"poDefaultSizeOnly", poDefaultSizeOnly},
                           {"poScreenCenter", poScreenCenter},
                           {"poDesktopCenter", poDesktopCenter},
                           {"poMainFormCenter", poMainFormCenter},
                           {"poOwnerFormCenter", poOwnerFormCenter}};
  return t;
}
// Font.Style is a set as well, so [fsBold, fsItalic] is resolved name by name and [] leaves the
// font plain.
const NameTable& NamesOf(TFontStyle*) {
  static const NameTable t{
      {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}};
  return t;
}
const NameTable& NamesOf(TFontPitch*) {
  static const NameTable t{{"fpDefault", fpDefault}, {"fpVariable", fpVariable}, {"fpFixed", fpFixed}};
  return t;
}
const NameTable& NamesOf(TAlignment*) {
  static const NameTable t{
      {"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}};
  return t;
}
const NameTable& NamesOf(TAlign*) {
  static const NameTable t{{"alNone", alNone},   {"alTop", alTop},       {"alBottom", alBottom}, {"alLeft", alLeft},
                           {"alRight", alRight}, {"alClient", alClient}, {"alCustom", alCustom}};
  return t;
}
const NameTable& NamesOf(TTextLayout*) {
  static const NameTable t{{"tlTop", tlTop}, {"tlCenter", tlCenter}, {"tlBottom", tlBottom}};
  return t;
}
// Separate from the form's table although both properties are called BorderStyle: the member's
// type decides, so a static text takes sbsSingle and a form bsSingle.
const NameTable& NamesOf(TStaticBorderStyle*) {
  static const NameTable t{{"sbsNone", sbsNone}, {"sbsSingle", sbsSingle}, {"sbsSunken", sbsSunken}};
  return t;
}
const NameTable& NamesOf(TViewStyle*) {
  static const NameTable t{
      {"vsIcon", vsIcon}, {"vsSmallIcon", vsSmallIcon}, {"vsList", vsList}, {"vsReport", vsReport}};
  return t;
}
// Options of an open dialog form a set; a name missing from this table stops the load with
// "unknown value".
const NameTable& NamesOf(TOpenOption*) {
  static const NameTable t{{"ofReadOnly", ofReadOnly},
                           {"ofOverwritePrompt", ofOverwritePrompt},
                           {"ofHideReadOnly", ofHideReadOnly},
                           {"ofNoChangeDir", ofNoChangeDir},
                           {"ofShowHelp", ofShowHelp},
                           {"ofNoValidate", ofNoValidate},
                           {"ofAllowMultiSelect", ofAllowMultiSelect},
                           {"ofExtensionDifferent", ofExtensionDifferent},
                           {"ofPathMustExist", ofPathMustExist},
                           {"ofFileMustExist", ofFileMustExist},
                           {"ofCreatePrompt", ofCreatePrompt},
                           {"ofShareAware", ofShareAware},
                           {"ofNoReadOnlyReturn", ofNoReadOnlyReturn},
                           {"ofNoTestFileCreate", ofNoTestFileCreate},
                           {"ofNoNetworkButton", ofNoNetworkButton},
                           {"ofNoLongNames", ofNoLongNames},
                           {"ofOldStyleDialog", ofOldStyleDialog},
                           {"ofNoDereferenceLinks", ofNoDereferenceLinks},
                           {"ofEnableIncludeNotify", ofEnableIncludeNotify},
                           {"ofEnableSizing", ofEnableSizing},
                           {"ofDontAddToRecent", ofDontAddToRecent},
                           {"ofForceShowHidden", ofForceShowHidden}};
  return t;
}

// Named integers: colours, cursors, character sets, modal results.
const NameTable& IntegerNames() {
  // These members are plain integers, so their type cannot select a table and all the names share
  // this one. A name has to stand for the same number wherever it is used.
  static const NameTable t{{"clBlack", clBlack},
                           {"clMaroon", clMaroon},
                           {"clGreen", clGreen},
                           {"clOlive", clOlive},
                           {"clNavy", clNavy},
                           {"clPurple", clPurple},
                           {"clTeal", clTeal},
                           {"clGray", clGray},
                           {"clSilver", clSilver},
                           {"clRed", clRed},
                           {"clLime", clLime},
                           {"clYellow", clYellow},
                           {"clBlue", clBlue},
                           {"clFuchsia", clFuchsia},
                           {"clAqua", clAqua},
                           {"clWhite", clWhite},
                           {"clMoneyGreen", clMoneyGreen},
                           {"clSkyBlue", clSkyBlue},
                           {"clCream", clCream},
                           {"clMedGray", clMedGray},
                           {"clNone", clNone},
                           {"clDefault", clDefault},
                           {"clScrollBar", clScrollBar},
                           {"clBackground", clBackground},
                           {"clActiveCaption", clActiveCaption},
                           {"clInactiveCaption", clInactiveCaption},
                           {"clMenu", clMenu},
                           {"clWindow", clWindow},
                           {"clWindowFrame", clWindowFrame},
                           {"clMenuText", clMenuText},
                           {"clWindowText", clWindowText},
                           {"clCaptionText", clCaptionText},
                           {"clActiveBorder", clActiveBorder},
                           {"clInactiveBorder", clInactiveBorder},
                           {"clAppWorkSpace", clAppWorkSpace},
                           {"clHighlight", clHighlight},
                           {"clHighlightText", clHighlightText},
                           {"clBtnFace", clBtnFace},
                           {"clBtnShadow", clBtnShadow},
                           {"clGrayText", clGrayText},
                           {"clBtnText", clBtnText},
                           {"clInactiveCaptionText", clInactiveCaptionText},
                           {"clBtnHighlight", clBtnHighlight},
                           {"cl3DDkShadow", cl3DDkShadow},
                           {"cl3DLight", cl3DLight},
                           {"clInfoText", clInfoText},
                           {"clInfoBk", clInfoBk},
                           {"clHotLight", clHotLight},
                           {"crDefault", crDefault},
                           {"crNone", crNone},
                           {"crArrow", crArrow},
                           {"crCross", crCross},
                           {"crIBeam", crIBeam},
                           {"crHourGlass", crHourGlass},
                           {"crHandPoint", crHandPoint},
                           {"crNo", crNo},
                           {"crHelp", crHelp},
                           {"crSizeAll", crSizeAll},
                           {"crAppStart", crAppStart},
                           {"ANSI_CHARSET", ANSI_CHARSET},
                           {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                           {"SYMBOL_CHARSET", SYMBOL_CHARSET},
                           {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
                           {"HANGEUL_CHARSET", HANGEUL_CHARSET},
                           {"GB2312_CHARSET", GB2312_CHARSET},
                           {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
                           {"OEM_CHARSET", OEM_CHARSET},
                           {"mrNone", mrNone},
                           {"mrOk", mrOk},
                           {"mrCancel", mrCancel},
                           {"mrAbort", mrAbort},
                           {"mrRetry", mrRetry},
                           {"mrIgnore", mrIgnore},
                           {"mrYes", mrYes},
                           {"mrNo", mrNo},
                           {"mrAll", mrAll},
                           {"mrNoToAll", mrNoToAll},
                           {"mrYesToAll", mrYesToAll}};
  return t;
}

// Written by the designer, meaningless here.
const std::set<std::string>& DesignOnly() {
  // Consulted last in SetProperty(), after the real setters have declined the name. Giving one of
  // these a real setter therefore takes effect without removing it from here.
  static const std::set<std::string> names{
      "PixelsPerInch", "TextHeight",  "DesignSize",    "ParentColor",      "ParentShowHint", "ParentBiDiMode",
      "Ctl3D",         "ParentCtl3D", "ImeName",       "ParentBackground", "DoubleBuffered", "ParentDoubleBuffered",
      "ExplicitLeft",  "ExplicitTop", "ExplicitWidth", "ExplicitHeight"};
  return names;
}

std::map<std::string, std::function<TComponent*(TComponent*)>>& Classes() {
  // Built on first use, so RegisterComponentClass() also works from static initialisers that run
  // earlier than this one would, and never freed, so it remains usable during exit. Each factory
  // passes its argument on as the owner.
  static auto* classes = new std::map<std::string, std::function<TComponent*(TComponent*)>>{
      {"TLabel", [](TComponent* o) { return new TLabel(o); }},
      {"TStaticText", [](TComponent* o) { return new TStaticText(o); }},
      {"TButton", [](TComponent* o) { return new TButton(o); }},
      {"TCheckBox", [](TComponent* o) { return new TCheckBox(o); }},
      {"TGroupBox", [](TComponent* o) { return new TGroupBox(o); }},
      {"TEdit", [](TComponent* o) { return new TEdit(o); }},
      {"TRadioGroup", [](TComponent* o) { return new TRadioGroup(o); }},
      {"TImage", [](TComponent* o) { return new TImage(o); }},
      {"TSpeedButton", [](TComponent* o) { return new TSpeedButton(o); }},
      {"TListView", [](TComponent* o) { return new TListView(o); }},
      {"TProgressBar", [](TComponent* o) { return new TProgressBar(o); }},
      {"TTimer", [](TComponent* o) { return new TTimer(o); }},
      {"TOpenDialog", [](TComponent* o) { return new TOpenDialog(o); }},
      {"TImageList", [](TComponent* o) { return new TImageList(o); }},
  };
  return *classes;
}

// Reads values of one definition into typed members; errors name the
// place: "Form.dfm(12): Label1.Caption: ...".
class Reader {
 public:
  Reader(TForm& form, const TFormBinder& binder, const std::string& source)
      : form_(form), binder_(binder), source_(source) {}

  // Works in a fixed order: the form's own properties, its client size, the child components, then
  // the check that the form's fields are all bound. The children come after the properties because
  // they copy the form's font when they are created.
  void Load(const dfm::Object& root) {
    form_.Name = UnicodeString(root.name);
    place_ = root.name;
    // -1 means the definition does not give the size, in which case the form's own value stays.
    int clientWidth = -1, clientHeight = -1;
    for (const auto& property : root.properties) {
      property_ = &property;
      if (property.name == "ClientWidth") {
        Set(clientWidth, property.value);
      } else if (property.name == "ClientHeight") {
        Set(clientHeight, property.value);
      } else if (property.name == "Visible") {
        // Only noted here. LoadDefinition() shows the form once the children exist and OnCreate
        // has run, so a half-built form does not appear.
        Set(showAfterLoad_, property.value);
      } else if (!FormProperty(form_, property.name, property.value)) {
        // Form properties that neither setter takes, such as PixelsPerInch, are passed over here,
        // while on a child an unknown name is an error unless it is in DesignOnly().
        ControlProperty(form_, property.name, property.value);
      }
    }
    // Written after the loop, so the client size is applied last wherever the definition lists
    // Width and Height.
    if (clientWidth >= 0) form_.ClientWidth = clientWidth;
    if (clientHeight >= 0) form_.ClientHeight = clientHeight;
    for (const auto& child : root.children) CreateChild(child, &form_);
    // CreateChild() leaves these describing the last component it handled. They are set back so
    // that a missing field is reported against the form and its line.
    property_ = nullptr;
    place_ = root.name;
    line_ = root.line;
    for (const auto& field : binder_.FieldNames()) {
      // A field without a component would stay unset and be found only when the form's code used
      // it, so the load stops here instead.
      if (!bound_.count(field)) Fail("no component " + field + " for the form's field");
    }
  }

  bool ShowAfterLoad() const { return showAfterLoad_; }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    // Uses the line where the property's value starts, so an error in a later item of a list or
    // collection still names the first line. Without a current property the line of the object
    // itself is given.
    int line = property_ ? property_->value.line : line_;
    std::string where = property_ ? place_ + "." + property_->name + ": " : place_ + ": ";
    throw EReadError((source_ + "(" + std::to_string(line) + "): " + where + what).c_str());
  }

  void Expect(const Value& v, Value::Kind kind) const {
    // There is no conversion between kinds: Left = 'x' ends as "Label1.Left: expected an integer,
    // found a string", and Left = 1.5 is refused in the same way.
    if (v.kind != kind) Fail(std::string("expected ") + dfm::KindName(kind) + ", found " + dfm::KindName(v.kind));
  }

  // Creates one component and then, by recursion, what it contains. The name is set first, then
  // parent and font, the form's field, the properties, and last the children, since these copy the
  // font their container has by then.
  void CreateChild(const dfm::Object& object, TWinControl* container) {
    property_ = nullptr;
    place_ = object.name;
    line_ = object.line;
    auto factory = Classes().find(object.className);
    if (factory == Classes().end()) Fail("class " + object.className + " not found");
    // The form is the owner however deep the nesting; container only becomes the visual parent.
    // With the built-in classes the form therefore destroys the component even if a later step of
    // the load throws.
    TComponent* component = factory->second(&form_);
    component->Name = UnicodeString(object.name);
    // Timers, dialogs and image lists are not controls and so get neither a parent nor a font.
    if (auto* control = dynamic_cast<TControl*>(component)) {
      control->Parent = container;
      // A copy of the container's font as the starting point; Font. properties of this object then
      // change only what they name.
      control->Font->Assign(container->Font);
    }
    // The form need not have a field for a component. If it has one, its type must accept the
    // component, and the name is recorded for the check at the end of Load().
    if (binder_.HasField(object.name)) {
      if (!binder_.BindField(object.name, component)) Fail("the form's field is not a " + object.className);
      bound_.insert(object.name);
    }
    for (const auto& property : object.properties) {
      property_ = &property;
      SetProperty(component, property.name, property.value);
    }
    auto* inner = dynamic_cast<TWinControl*>(component);
    for (const auto& child : object.children) {
      // Checked inside the loop, so a component that cannot hold controls is refused only when it
      // does have children.
      if (!inner) Fail("a " + object.className + " holds no controls");
      CreateChild(child, inner);
    }
  }

  // Tries the setters from special to general: those of the class, those common to controls, then
  // Tag, which every component has. What is left must be in DesignOnly(), so a misspelt property
  // stops the load instead of being lost.
  void SetProperty(TComponent* component, const std::string& name, const Value& v) {
    if (auto* control = dynamic_cast<TControl*>(component)) {
      if (ClassProperty(control, name, v) || ControlProperty(*control, name, v)) return;
    } else if (OtherProperty(component, name, v)) {
      return;
    }
    if (name == "Tag") return Set(component->Tag, v);
    if (!DesignOnly().count(name)) Fail("unknown property");
  }

  // Setters by member type.
  template <class T>
  void Set(T& field, const Value& v) {
    // bool is tested before the integers because it counts as an integral type as well; otherwise
    // True would be looked up among the colour and cursor names. The branches not chosen are
    // discarded at compile time, so NamesOf() is needed for enums only.
    if constexpr (std::is_same_v<T, bool>) {
      Expect(v, Value::Identifier);
      if (v.identifier != "True" && v.identifier != "False") Fail("expected True or False");
      field = v.identifier == "True";
    } else if constexpr (std::is_enum_v<T>) {
      Expect(v, Value::Identifier);
      field = static_cast<T>(Lookup(NamesOf(static_cast<T*>(nullptr)), v.identifier));
    } else if constexpr (std::is_integral_v<T>) {
      // Integers may be written as a number or a name: Left = 8 is stored directly, Color =
      // clBtnFace goes through IntegerNames().
      if (v.kind == Value::Identifier) {
        field = static_cast<T>(Lookup(IntegerNames(), v.identifier));
      } else {
        Expect(v, Value::Integer);
        field = static_cast<T>(v.integer);
      }
    } else if constexpr (std::is_same_v<T, UnicodeString>) {
      Expect(v, Value::String);
      field = UnicodeString(v.text);
    } else {
      // Sets and events are left. They have template parameters of their own, which the
      // SetComposite() overloads deduce.
      SetComposite(field, v);
    }
  }

  template <class E>
  void SetComposite(TSet<E>& field, const Value& v) {
    Expect(v, Value::Set);
    // The value replaces the default set instead of adding to it, so [] really empties it.
    field.Clear();
    for (const auto& name : v.names) field << static_cast<E>(Lookup(NamesOf(static_cast<E*>(nullptr)), name));
  }

  template <class... A>
  void SetComposite(std::function<void(A...)>& field, const Value& v) {
    Expect(v, Value::Identifier);
    // The definition gives only the handler's name; the form supplied the function for it in
    // BindComponents().
    const std::any* handler = binder_.FindEvent(v.identifier);
    if (!handler) Fail("the form binds no handler " + v.identifier);
    // The pointer form of any_cast returns null on a mismatch instead of throwing. It compares
    // exact types, so the binder must hold a std::function with the very signature of the event.
    const auto* typed = std::any_cast<std::function<void(A...)>>(handler);
    if (!typed) Fail("handler " + v.identifier + " has another signature");
    field = *typed;
  }

  int Lookup(const NameTable& table, const std::string& name) {
    for (const auto& entry : table) {
      if (name == entry.first) return entry.second;
    }
    // Fail() does not return, which is why no value follows it.
    Fail("unknown value " + name);
  }

  // Pictures are given by file name and found among the embedded files, not on disk. The caller
  // gets a view of the bytes, not a copy.
  std::span<const uint8_t> File(const Value& v) {
    Expect(v, Value::String);
    std::string name = Utf16ToUtf8(v.text);
    auto bytes = FindEmbedded(name);
    if (!bytes) Fail("file " + name + " is not embedded");
    return *bytes;
  }

  // Takes any target with LoadFromBytes(), so pictures, glyphs and image list bitmaps share it. An
  // undecodable image is rethrown as EReadError so that the message names the property; errors
  // from File() already do and pass through.
  void LoadGraphic(auto& target, const Value& v) {
    try {
      target.LoadFromBytes(File(v));
    } catch (const EInvalidGraphic& e) {
      Fail(e.Message.ToUtf8());
    }
  }

  bool FormProperty(TForm& f, const std::string& name, const Value& v) {
    // Set() returns nothing, so the comma operator supplies the true that tells the caller the
    // name was taken. The setters below use the same form.
    if (name == "BorderStyle") return Set(f.BorderStyle, v), true;
    if (name == "BorderIcons") return Set(f.BorderIcons, v), true;
    if (name == "FormStyle") return Set(f.FormStyle, v), true;
    if (name == "Position") return Set(f.Position, v), true;
    if (name == "KeyPreview") return Set(f.KeyPreview, v), true;
    if (name == "Scaled") return Set(f.Scaled, v), true;
    if (name == "OldCreateOrder") return Set(f.OldCreateOrder, v), true;
    // Only stored at this point; LoadDefinition() fires it after all components have been created
    // and bound.
    if (name == "OnCreate") return Set(f.OnCreate, v), true;
    if (name == "OnShow") return Set(f.OnShow, v), true;
    if (name == "OnHide") return Set(f.OnHide, v), true;
    if (name == "OnClose") return Set(f.OnClose, v), true;
    // For the form this comes before the OnKeyDown in ControlProperty(), which therefore serves
    // the other window controls.
    if (name == "OnKeyDown") return Set(f.OnKeyDown, v), true;
    if (name == "OnKeyUp") return Set(f.OnKeyUp, v), true;
    return false;
  }

  bool ControlProperty(TControl& c, const std::string& name, const Value& v) {
    // The parser keeps dots in names, so "Font.Name" arrives whole. Searching backwards from
    // position 0 tests just the prefix, and substr(5) leaves "Name" for FontProperty().
    if (name.rfind("Font.", 0) == 0) {
      // Naming a font attribute means the control no longer simply follows its parent's font.
      c.ParentFont = false;
      return FontProperty(*c.Font, name.substr(5), v);
    }
    if (name == "Left") return Set(c.Left, v), true;
    if (name == "Top") return Set(c.Top, v), true;
    if (name == "Width") return Set(c.Width, v), true;
    if (name == "Height") return Set(c.Height, v), true;
    if (name == "Visible") return Set(c.Visible, v), true;
    if (name == "Enabled") return Set(c.Enabled, v), true;
    if (name == "Caption") return Set(c.Caption, v), true;
    if (name == "Hint") return Set(c.Hint, v), true;
    if (name == "ShowHint") return Set(c.ShowHint, v), true;
    if (name == "ParentFont") return Set(c.ParentFont, v), true;
    if (name == "Color") return Set(c.Color, v), true;
    if (name == "Cursor") return Set(c.Cursor, v), true;
    if (name == "Align") return Set(c.Align, v), true;
    if (name == "OnClick") return Set(c.OnClick, v), true;
    if (name == "OnDblClick") return Set(c.OnDblClick, v), true;
    if (name == "OnMouseDown") return Set(c.OnMouseDown, v), true;
    if (name == "OnMouseMove") return Set(c.OnMouseMove, v), true;
    if (name == "OnMouseUp") return Set(c.OnMouseUp, v), true;
    // For a control that is not a TWinControl these names stay unhandled, so TabOrder on one of
    // them is reported as an unknown property.
    if (auto* w = dynamic_cast<TWinControl*>(&c)) {
      if (name == "TabOrder") return Set(w->TabOrder, v), true;
      if (name == "TabStop") return Set(w->TabStop, v), true;
      if (name == "OnKeyDown") return Set(w->OnKeyDown, v), true;
      if (name == "OnKeyUp") return Set(w->OnKeyUp, v), true;
    }
    return false;
  }

  bool FontProperty(TFont& f, const std::string& name, const Value& v) {
    if (name == "Name") return Set(f.Name, v), true;
    if (name == "Height") return Set(f.Height, v), true;
    if (name == "Size") {
      // Set() chooses its branch by the exact type of the variable, so the number is read into an
      // int first and then assigned to Size.
      int points = 0;
      Set(points, v);
      f.Size = points;
      return true;
    }
    if (name == "Charset") return Set(f.Charset, v), true;
    if (name == "Color") return Set(f.Color, v), true;
    if (name == "Style") return Set(f.Style, v), true;
    if (name == "Pitch") return Set(f.Pitch, v), true;
    // Throws instead of returning false, so Font. names never reach the DesignOnly() test.
    Fail("unknown property");
  }

  // The first cast that fits decides, and its answer is final. A registered class derived from one
  // of these gets its base's properties, but if it is added here itself, it must stand before that
  // base. Classes not listed, such as TGroupBox, have only the common properties.
  bool ClassProperty(TControl* c, const std::string& name, const Value& v) {
    if (auto* x = dynamic_cast<TLabel*>(c)) return LabelProperty(*x, name, v);
    if (auto* x = dynamic_cast<TStaticText*>(c)) return StaticTextProperty(*x, name, v);
    if (auto* x = dynamic_cast<TButton*>(c)) return ButtonProperty(*x, name, v);
    if (auto* x = dynamic_cast<TCheckBox*>(c)) return CheckBoxProperty(*x, name, v);
    if (auto* x = dynamic_cast<TEdit*>(c)) return EditProperty(*x, name, v);
    if (auto* x = dynamic_cast<TRadioGroup*>(c)) return RadioGroupProperty(*x, name, v);
    if (auto* x = dynamic_cast<TImage*>(c)) return ImageProperty(*x, name, v);
    if (auto* x = dynamic_cast<TSpeedButton*>(c)) return SpeedButtonProperty(*x, name, v);
    if (auto* x = dynamic_cast<TListView*>(c)) return ListViewProperty(*x, name, v);
    if (auto* x = dynamic_cast<TProgressBar*>(c)) return ProgressBarProperty(*x, name, v);
    return false;
  }

  bool LabelProperty(TLabel& l, const std::string& name, const Value& v) {
    if (name == "Alignment") return Set(l.Alignment, v), true;
    if (name == "Layout") return Set(l.Layout, v), true;
    if (name == "AutoSize") return Set(l.AutoSize, v), true;
    if (name == "WordWrap") return Set(l.WordWrap, v), true;
    if (name == "Transparent") return Set(l.Transparent, v), true;
    if (name == "ShowAccelChar") return Set(l.ShowAccelChar, v), true;
    return false;
  }

  bool StaticTextProperty(TStaticText& t, const std::string& name, const Value& v) {
    if (name == "Alignment") return Set(t.Alignment, v), true;
    if (name == "BorderStyle") return Set(t.BorderStyle, v), true;
    if (name == "AutoSize") return Set(t.AutoSize, v), true;
    if (name == "Transparent") return Set(t.Transparent, v), true;
    if (name == "ShowAccelChar") return Set(t.ShowAccelChar, v), true;
    return false;
  }

  bool ButtonProperty(TButton& b, const std::string& name, const Value& v) {
    // Accepts a number as well as a name such as mrOk, because the member is an integer.
    if (name == "ModalResult") return Set(b.ModalResult, v), true;
    // Marks the button that AnswerWithEnter() looks for on the form.
    if (name == "Default") return Set(b.Default, v), true;
    if (name == "Cancel") return Set(b.Cancel, v), true;
    return false;
  }

  bool CheckBoxProperty(TCheckBox& b, const std::string& name, const Value& v) {
    // Sets the field directly and not through Click(), so a box that starts checked does not fire
    // OnClick during the load.
    if (name == "Checked") return Set(b.Checked, v), true;
    if (name == "Alignment") return Set(b.Alignment, v), true;
    return false;
  }

  bool EditProperty(TEdit& e, const std::string& name, const Value& v) {
    // Text is a plain string member here, so filling it in does not call OnChange, wherever the
    // two stand in the definition.
    if (name == "Text") return Set(e.Text, v), true;
    if (name == "MaxLength") return Set(e.MaxLength, v), true;
    if (name == "ReadOnly") return Set(e.ReadOnly, v), true;
    if (name == "OnChange") return Set(e.OnChange, v), true;
    return false;
  }

  bool RadioGroupProperty(TRadioGroup& g, const std::string& name, const Value& v) {
    if (name == "Items.Strings") return SetStrings(*g.Items, v), true;
    // Stored as given without comparing it to the items, so it may stand before or after
    // Items.Strings.
    if (name == "ItemIndex") return Set(g.ItemIndex, v), true;
    if (name == "Columns") return Set(g.Columns, v), true;
    return false;
  }

  void SetStrings(TStrings& strings, const Value& v) {
    Expect(v, Value::List);
    // Replaces whatever the list held. The order of the strings is kept, since indexes such as
    // ItemIndex refer to it.
    strings.Clear();
    for (const auto& item : v.items) {
      Expect(item, Value::String);
      strings.Add(UnicodeString(item.text));
    }
  }

  bool ImageProperty(TImage& i, const std::string& name, const Value& v) {
    // The value is the name of an embedded file, loaded at once; a missing or unreadable one stops
    // the load.
    if (name == "Picture.FileName") return LoadGraphic(*i.Picture, v), true;
    if (name == "AutoSize") return Set(i.AutoSize, v), true;
    if (name == "Center") return Set(i.Center, v), true;
    if (name == "Stretch") return Set(i.Stretch, v), true;
    if (name == "Transparent") return Set(i.Transparent, v), true;
    if (name == "IncrementalDisplay") return Set(i.IncrementalDisplay, v), true;
    return false;
  }

  bool SpeedButtonProperty(TSpeedButton& b, const std::string& name, const Value& v) {
    if (name == "Glyph.FileName") return LoadGraphic(*b.Glyph, v), true;
    if (name == "Flat") return Set(b.Flat, v), true;
    if (name == "Transparent") return Set(b.Transparent, v), true;
    if (name == "Down") return Set(b.Down, v), true;
    if (name == "GroupIndex") return Set(b.GroupIndex, v), true;
    if (name == "AllowAllUp") return Set(b.AllowAllUp, v), true;
    if (name == "NumGlyphs") return Set(b.NumGlyphs, v), true;
    return false;
  }

  bool ListViewProperty(TListView& l, const std::string& name, const Value& v) {
    // Columns is a collection here, while the radio group's property of the same name is an
    // integer; each class has its own setter for it.
    if (name == "Columns") return SetColumns(*l.Columns, v), true;
    if (name == "ViewStyle") return Set(l.ViewStyle, v), true;
    if (name == "Checkboxes") return Set(l.Checkboxes, v), true;
    if (name == "ReadOnly") return Set(l.ReadOnly, v), true;
    if (name == "GridLines") return Set(l.GridLines, v), true;
    if (name == "RowSelect") return Set(l.RowSelect, v), true;
    return false;
  }

  void SetColumns(TListColumns& columns, const Value& v) {
    Expect(v, Value::Collection);
    columns.Clear();
    for (const auto& element : v.elements) {
      // A column keeps its defaults for what the item leaves out: <item Caption = 'Name' end item
      // end> makes two columns, the second with no caption given.
      TListColumn* column = columns.Add();
      for (const auto& p : element) {
        if (p.name == "Caption") {
          Set(column->Caption, p.value);
        } else if (p.name == "Width") {
          Set(column->Width, p.value);
        } else if (p.name == "Alignment") {
          Set(column->Alignment, p.value);
        } else {
          // property_ still points to Columns itself, so the column's property has to be named in
          // the text of the message.
          Fail("unknown column property " + p.name);
        }
      }
    }
  }

  bool ProgressBarProperty(TProgressBar& b, const std::string& name, const Value& v) {
    if (name == "Min") return Set(b.Min, v), true;
    if (name == "Max") return Set(b.Max, v), true;
    // Not limited to Min and Max here, so the three may be listed in any order; StepBy() does the
    // limiting later.
    if (name == "Position") return Set(b.Position, v), true;
    if (name == "Step") return Set(b.Step, v), true;
    if (name == "Smooth") return Set(b.Smooth, v), true;
    return false;
  }

  // For components that are not controls. A name the matching class does not know falls through
  // the remaining casts, which fail, to the final false, leaving Tag and DesignOnly() to
  // SetProperty().
  bool OtherProperty(TComponent* c, const std::string& name, const Value& v) {
    if (auto* t = dynamic_cast<TTimer*>(c)) {
      if (name == "Enabled") return Set(t->Enabled, v), true;
      if (name == "Interval") return Set(t->Interval, v), true;
      if (name == "OnTimer") return Set(t->OnTimer, v), true;
    }
    if (auto* d = dynamic_cast<TOpenDialog*>(c)) {
      if (name == "Filter") return Set(d->Filter, v), true;
      if (name == "FilterIndex") return Set(d->FilterIndex, v), true;
      if (name == "FileName") return Set(d->FileName, v), true;
      if (name == "InitialDir") return Set(d->InitialDir, v), true;
      if (name == "DefaultExt") return Set(d->DefaultExt, v), true;
      if (name == "Title") return Set(d->Title, v), true;
      if (name == "Options") return Set(d->Options, v), true;
    }
    if (auto* l = dynamic_cast<TImageList*>(c)) {
      if (name == "Width") return Set(l->Width, v), true;
      if (name == "Height") return Set(l->Height, v), true;
      // AddImages() compares against the Width and Height set so far, so both have to stand before
      // Files in the definition.
      if (name == "Files") return AddImages(*l, v), true;
    }
    return false;
  }

  void AddImages(TImageList& list, const Value& v) {
    Expect(v, Value::List);
    // Starts from an empty list, so an image's index is its position in Files, counted from 0;
    // code that refers to images by index depends on that order.
    list.Clear();
    for (const auto& item : v.items) {
      TBitmap image;
      LoadGraphic(image, item);
      // All images must have exactly the size of the list: with 16x16 set, a 32x32 file stops the
      // load. No scaling is attempted.
      if (image.Width() != list.Width || image.Height() != list.Height) {
        Fail("image " + Utf16ToUtf8(item.text) + " is not " + std::to_string(list.Width) + "x" +
             std::to_string(list.Height));
      }
      // The list stores its own copy, so the local bitmap may go at the end of the round.
      list.Add(&image);
    }
  }

  // Form and binder are references, so both must outlive the reader; LoadDefinition() keeps them
  // alive for the whole load.
  TForm& form_;
  const TFormBinder& binder_;
  std::string source_;
  std::string place_;
  // Points into the parsed tree while a property is being read and is null otherwise. Fail() uses
  // it to choose between the property's line and line_.
  const dfm::Property* property_ = nullptr;
  int line_ = 0;
  bool showAfterLoad_ = false;
  // Names of the form's fields that have received their component, compared with the binder's full
  // list when Load() ends.
  std::set<std::string> bound_;
};

}  // namespace

void RegisterComponentClass(const std::string& className, std::function<TComponent*(TComponent* owner)> create) {
  // Adds a class or replaces the factory of one already known, built-in ones included. It has to
  // happen before a form that uses the class is loaded.
  Classes()[className] = std::move(create);
}

// Finds the embedded definition, parses it, collects the form's fields and handlers, and applies
// the definition to the form. Any failure throws before OnCreate fires, leaving the form partly
// filled.
void TForm::LoadDefinition(const char* resourceName) {
  auto bytes = FindEmbedded(resourceName);
  if (!bytes) throw EResNotFound((std::string("Resource ") + resourceName + " not found").c_str());
  dfm::Object root =
      dfm::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), resourceName);
  TFormBinder binder;
  // Must come before the reader runs, which looks up each component's field and each event's
  // handler in the binder.
  BindComponents(binder);
  Reader reader(*this, binder, resourceName);
  reader.Load(root);
  // Without an after-construction hook in C++, OnCreate fires here in
  // either creation order; OldCreateOrder is kept for what reads it.
  DoCreate();
  // Visible = True takes effect only now, so OnCreate can still prepare the form before it
  // appears.
  if (reader.ShowAfterLoad()) Show();
}

}  // namespace vcl
