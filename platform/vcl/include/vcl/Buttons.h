// Picture buttons.
#pragma once

#include "vcl/Controls.h"

namespace vcl {

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  TOwned<TBitmap> Glyph;  // Glyph = bitmap takes a copy
  bool Flat = false;
  bool Transparent = true;
  bool Down = false;
  int GroupIndex = 0;
  bool AllowAllUp = false;
  int NumGlyphs = 1;
  // Caption, else Hint, else Name: a glyph-only button still has a label.
  UnicodeString DisplayText() const override;
  bool IsButton() const override { return true; }
};

}  // namespace vcl
