// Images, timers and radio groups.
#pragma once

#include <chrono>

#include "vcl/StdCtrls.h"

namespace vcl {

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  TOwned<TPicture> Picture;
  bool AutoSize = false;
  bool Center = false;
  bool Stretch = false;
  bool Transparent = false;
  bool IncrementalDisplay = false;
};

// Fired by the message loop on the UI thread, Interval ms after it was
// enabled and then every Interval ms while it stays enabled.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled = true;
  unsigned Interval = 1000;
  TNotifyEvent OnTimer;

 private:
  friend class TTimerList;
  bool armed_ = false;
  unsigned armedInterval_ = 0;
  std::chrono::steady_clock::time_point due_;
};

class TRadioGroup : public TWinControl {
 public:
  explicit TRadioGroup(TComponent* AOwner);
  TOwned<TStringList> Items;
  int ItemIndex = -1;
  int Columns = 1;
  void ClickItem(int index);  // chooses the item, then OnClick; EListError when absent
  UnicodeString DisplayText() const override;
};

}  // namespace vcl
