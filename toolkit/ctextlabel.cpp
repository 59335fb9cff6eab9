#include "toolkit/ctextlabel.h"

#include "toolkit/cbitmap.h"
#include "toolkit/cdrawcontext.h"
#include "toolkit/draw/font.h"

CTextLabel::CTextLabel(const CRect& size, const char* txt, CBitmap* background, std::int32_t style)
    : CControl(size, nullptr, 0, background), style(style) {
  setText(txt);
  // A caption shows text, not a value; it takes no mouse input.
  setMouseEnabled(false);
}

void CTextLabel::setText(const char* txt) {
  text = txt ? txt : "";
  setDirty(true);
}

void CTextLabel::setFontColor(const CColor& color) {
  fontColor = color;
  setDirty(true);
}

void CTextLabel::setBackColor(const CColor& color) {
  backColor = color;
  setDirty(true);
}

void CTextLabel::setFrameColor(const CColor& color) {
  frameColor = color;
  setDirty(true);
}

void CTextLabel::setFontSize(CCoord pixels) {
  fontSize = pixels;
  setDirty(true);
}

void CTextLabel::draw(CDrawContext* context) {
  if (!context) return;
  if (background)
    background->draw(context, size);
  else
    context->fillRect(size, backColor);
  context->drawString(text.c_str(), size, fontColor, fontSize, vastrel::toolkit::kDefaultFontFamily);
  // The frame goes on last, so a descender that reaches the bottom row cannot break it.
  context->frameRect(size, frameColor);
}
