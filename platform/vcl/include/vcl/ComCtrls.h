// List views and progress bars.
#pragma once

#include <memory>

#include "vcl/Controls.h"

namespace vcl {

// The values run from 0 in this order, so a zero-filled field would read as vsIcon, the same view
// that TListView starts with.
enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TListColumn : public TPersistent {
 public:
  UnicodeString Caption;
  int Width = 50;
  TAlignment Alignment = taLeftJustify;
};

// Each column is a heap object of its own, so a pointer from Add or Items stays good while the
// vector grows. The list owns the column: callers must not delete it.
class TListColumns : public TPersistent {
  TListColumn* GetItem(int index) const;

 public:
  const int& Count{count_};
  TIndexed<const TListColumns, TListColumn*, &TListColumns::GetItem> Items{this};
  TListColumn* Add();
  void Clear();

 private:
  // Count is a reference to this field, so it has to be brought back in step whenever columns_
  // changes size.
  int count_ = 0;
  std::vector<std::unique_ptr<TListColumn>> columns_;
};

class TListItems;

class TListItem : public TPersistent {
 public:
  UnicodeString Caption;
  bool Checked = false;
  bool Selected = false;
  // Not owned: deleting the item leaves the target alone, so whoever sets the pointer stays in
  // charge of what it points to.
  void* Data = nullptr;
  TOwned<TStringList> SubItems;
  int Index() const;

 private:
  friend class TListItems;
  // Null in an item made outside a list; the friend declaration is what lets TListItems fill it
  // in.
  TListItems* owner_ = nullptr;
};

class TListItems : public TPersistent {
  TListItem* GetItem(int index) const;

 public:
  const int& Count{count_};
  TIndexed<const TListItems, TListItem*, &TListItems::GetItem> Item{this};
  TListItem* Add();
  TListItem* Insert(int index);
  void Delete(int index);
  void Clear();
  int IndexOf(const TListItem* item) const;

 private:
  // Count reads count_ and never asks the vector, so a change to the size of items_ needs a Sync
  // after it. Without one, a loop up to Count would run past the end after a removal.
  void Sync() { count_ = static_cast<int>(items_.size()); }
  int count_ = 0;
  std::vector<std::unique_ptr<TListItem>> items_;
};

class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* AOwner);
  TOwned<TListColumns> Columns;
  TOwned<TListItems> Items;
  TViewStyle ViewStyle = vsIcon;
  bool Checkboxes = false;
  bool ReadOnly = false;
  bool GridLines = false;
  bool RowSelect = false;
  // A click on the item's check box: ticks or unticks it when the list has
  // check boxes, then OnClick; EListError when absent.
  void ClickCheckBox(int index);
};

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  int Min = 0;
  int Max = 100;
  // Assigning it runs no code, so the value is not held within Min and Max, and the backend learns
  // of it only through Invalidate.
  int Position = 0;
  int Step = 10;
  bool Smooth = false;
  TColor BarColor = clDefault;  // what PBM_SETBARCOLOR set
  void StepIt();
  void StepBy(int delta);
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace vcl
