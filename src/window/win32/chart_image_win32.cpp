/*
 * Turns a chart's DrawList into pixels with GDI, and from there into PNG bytes or a clipboard
 * bitmap. DcTarget carries out PaintWithGdi's rectangle, font and text calls on a device context
 * and owns the fonts it creates. RenderWithGdi paints into a top-down 32-bit DIB section and
 * copies its pixels into a GdiImage. PngBytes reorders those pixels to RGB for the PNG encoder.
 * PutImageOnClipboard hands the same bytes to the clipboard behind a bitmap header.
 */
#include "window/win32/chart_image_win32.h"

#include <windowsx.h>

#include <cstring>

// The one translation unit that holds the PNG writer's code.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace kestrum {

DcTarget::DcTarget(HDC dc, std::wstring face) : dc_(dc), face_(std::move(face)) {
  // Transparent mode keeps text from filling a box behind itself in the background colour.
  SetBkMode(dc_, TRANSPARENT);
}

DcTarget::~DcTarget() {
  // The original font is selected back first, because GDI must not delete a font that is still
  // selected into a device context.
  if (old_font_) SelectObject(dc_, old_font_);
  if (font_) DeleteObject(font_);
}

void DcTarget::FillRect(int left, int top, int right, int bottom, std::uint32_t colorref) {
  // The stock DC brush draws in whatever colour was last set with SetDCBrushColor, so no brush has
  // to be created.
  SetDCBrushColor(dc_, colorref);
  const RECT rect{left, top, right, bottom};
  ::FillRect(dc_, &rect, GetStockBrush(DC_BRUSH));
}

void DcTarget::UseFont(int pixel_height, bool bold) {
  // A negative height asks for the character height, as a pixel size does elsewhere.
  const HFONT font = CreateFontW(-pixel_height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                 FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, face_.c_str());
  const HGDIOBJ previous = SelectObject(dc_, font);
  // Only the first selection returns the device context's own font, which is kept for the
  // destructor; later ones return the previous font of ours, which is deleted.
  if (!old_font_) old_font_ = previous;
  if (font_) DeleteObject(font_);
  font_ = font;
}

void DcTarget::TextAt(int x, int baseline, Align align, std::uint32_t colorref,
                      const std::u16string& text) {
  const UINT horizontal = align == Align::kLeft     ? TA_LEFT
                          : align == Align::kCenter ? TA_CENTER
                                                    : TA_RIGHT;
  // x and baseline name a point on the text's baseline, and the alignment chooses where along the
  // text that point lies.
  SetTextAlign(dc_, TA_BASELINE | horizontal);
  SetTextColor(dc_, colorref);
  // char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so the buffer is passed as it
  // is.
  TextOutW(dc_, x, baseline, reinterpret_cast<const wchar_t*>(text.data()),
           static_cast<int>(text.size()));
}

GdiImage RenderWithGdi(const DrawList& draw, const std::wstring& face) {
  GdiImage image;
  // A zero or negative size becomes 1 × 1, since GDI cannot make an empty bitmap.
  image.width = std::max(1, draw.width);
  image.height = std::max(1, draw.height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image.width;
  // A negative height makes row 0 the top row, the order that GdiImage promises.
  info.bmiHeader.biHeight = -image.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc || !bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    // Failure returns a 0 × 0 image with no pixels.
    return {};
  }
  const HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  {
    // The braces end the target, and so restore the device context's font, before the bitmap is
    // taken out.
    DcTarget target(dc, face);
    PaintWithGdi(draw, target);
  }
  // GdiFlush makes sure queued GDI drawing has reached the bits before they are read.
  GdiFlush();
  const auto* first = static_cast<const std::uint8_t*>(bits);
  // At 32 bits per pixel the rows need no padding, so the bits are exactly width × height × 4
  // bytes.
  image.bgrx.assign(first, first + static_cast<std::size_t>(image.width) * image.height * 4);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return image;
}

std::string PngBytes(const GdiImage& image) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  // The blue and red bytes are swapped and the unused fourth byte is dropped; an empty image gives
  // an empty buffer.
  for (std::size_t i = 0; i + 3 < image.bgrx.size(); i += 4) {
    rgb.push_back(image.bgrx[i + 2]);
    rgb.push_back(image.bgrx[i + 1]);
    rgb.push_back(image.bgrx[i]);
  }
  int length = 0;
  unsigned char* png =
      stbi_write_png_to_mem(rgb.data(), image.width * 3, image.width, image.height, 3, &length);
  if (!png) return {};
  std::string bytes(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
  // The buffer is freed with the PNG writer's own free macro, matching the allocator that made it.
  STBIW_FREE(png);
  return bytes;
}

bool PutImageOnClipboard(HWND owner, const GdiImage& image) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = image.width;
  header.biHeight = -image.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  const std::size_t bytes = sizeof(header) + image.bgrx.size();
  // Clipboard data must be in moveable global memory.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  auto* target = static_cast<std::uint8_t*>(GlobalLock(memory));
  std::memcpy(target, &header, sizeof(header));
  std::memcpy(target + sizeof(header), image.bgrx.data(), image.bgrx.size());
  GlobalUnlock(memory);
  bool opened = false;
  // Another program may hold the clipboard, so opening is tried up to 20 times, 10 ms apart, about
  // 200 ms in all.
  for (int attempt = 0; attempt < 20 && !(opened = OpenClipboard(owner)); ++attempt) Sleep(10);
  // Once SetClipboardData succeeds, the system owns the memory, so the pointer is cleared and the
  // memory is not freed here.
  if (opened && EmptyClipboard() && SetClipboardData(CF_DIB, memory)) memory = nullptr;
  if (opened) CloseClipboard();
  if (!memory) return true;
  GlobalFree(memory);
  return false;
}

}  // namespace kestrum
