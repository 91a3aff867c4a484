// Image lists: the glyphs of picture buttons.
#pragma once

#include <memory>

#include "vcl/Graphics.h"

namespace vcl {

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner);
  int Width = 16;
  int Height = 16;
  const int& Count{count_};

  int Add(const TBitmap* image, const TBitmap* mask = nullptr);  // a copy
  bool GetBitmap(int index, TBitmap* image) const;               // false when out of range
  void Clear();

 private:
  int count_ = 0;
  std::vector<std::unique_ptr<TBitmap>> images_;
};

}  // namespace vcl
