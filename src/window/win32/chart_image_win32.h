#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chart/draw_list.h"
#include "chart/gdi_painter.h"

namespace kestrum {

// The GDI calls of a picture on a device context, with fonts of one face.
class DcTarget final : public GdiTarget {
 public:
  DcTarget(HDC dc, std::wstring face);
  ~DcTarget() override;
  DcTarget(const DcTarget&) = delete;
  DcTarget& operator=(const DcTarget&) = delete;

  void FillRect(int left, int top, int right, int bottom, std::uint32_t colorref) override;
  void UseFont(int pixel_height, bool bold) override;
  void TextAt(int x, int baseline, Align align, std::uint32_t colorref,
              const std::u16string& text) override;

 private:
  HDC dc_;
  std::wstring face_;
  HFONT font_ = nullptr;
  HGDIOBJ old_font_ = nullptr;
};

// A picture drawn by GDI into memory: top-down rows of blue, green, red and an unused byte.
struct GdiImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgrx;
};
GdiImage RenderWithGdi(const DrawList& draw, const std::wstring& face);

// The image as the bytes of a PNG file (RGB); empty when it could not be encoded.
std::string PngBytes(const GdiImage& image);

// The image on the clipboard as a device-independent bitmap; false when the clipboard could not
// be had.
bool PutImageOnClipboard(HWND owner, const GdiImage& image);

}  // namespace kestrum
