// A static caption: text centred in a box, with the box's fill and outline.
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/ccolor.h"
#include "toolkit/ccontrol.h"

class CTextLabel : public CControl {
public:
  static constexpr CCoord kDefaultFontSize = 12.0;

  /// White 12-pixel Arial on black in a black frame, unless changed.
  CTextLabel(const CRect& size, const char* txt = nullptr, CBitmap* background = nullptr, std::int32_t style = 0);

  /// Copies the text; null clears it.
  void setText(const char* txt);
  /// The text shown; never null.
  const char* getText() const { return text.c_str(); }
  /// The style given at creation.
  std::int32_t getStyle() const { return style; }

  /// Colour of the text (white).
  void setFontColor(const CColor& color);
  /// Colour of the text.
  CColor getFontColor() const { return fontColor; }
  /// Fill of the box when there is no picture (black).
  void setBackColor(const CColor& color);
  /// Fill of the box.
  CColor getBackColor() const { return backColor; }
  /// Colour of the one-pixel frame (black).
  void setFrameColor(const CColor& color);
  /// Colour of the one-pixel frame.
  CColor getFrameColor() const { return frameColor; }
  /// Pixels per em (12).
  void setFontSize(CCoord pixels);
  /// Pixels per em.
  CCoord getFontSize() const { return fontSize; }

  /// The picture, or else the back colour; the outline; then the text in the middle.
  void draw(CDrawContext* context) override;

private:
  std::string text;
  std::int32_t style;
  CColor fontColor = kWhiteCColor;
  CColor backColor = kBlackCColor;
  CColor frameColor = kBlackCColor;
  CCoord fontSize = kDefaultFontSize;
};
