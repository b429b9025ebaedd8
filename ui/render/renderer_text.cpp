// Text: the embedded display font, the emoji fallback, text formats keyed by style,
// layouts with a pixel-snapped first baseline.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <span>
#include <vector>

#include "ui/render/renderer.h"

namespace dl::ui {

namespace {

constexpr wchar_t kDisplayFamily[] = L"Cinzel";
constexpr wchar_t kBodyFamily[] = L"Segoe UI";
constexpr wchar_t kEmojiFamily[] = L"Segoe UI Emoji";

// Characters that Segoe UI shows as text but players expect as emoji pictures.
constexpr DWRITE_UNICODE_RANGE kEmojiRanges[] = {
    {0x00A9, 0x00AE},   {0x203C, 0x2049},   {0x20E3, 0x20E3}, {0x2122, 0x2139}, {0x2194, 0x21AA},
    {0x231A, 0x23FF},   {0x24C2, 0x24C2},   {0x25AA, 0x25FE}, {0x2600, 0x27BF}, {0x2934, 0x2935},
    {0x2B05, 0x2B55},   {0x3030, 0x303D},   {0x3297, 0x3299}, {0x200D, 0x200D}, {0xFE0F, 0xFE0F},
    {0x1F000, 0x1FAFF}, {0xE0020, 0xE007F},
};

std::span<const std::uint8_t> RcData(HINSTANCE instance, int id) {
  HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!info) return {};
  HGLOBAL loaded = LoadResource(instance, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  return {static_cast<const std::uint8_t*>(data), SizeofResource(instance, info)};
}

bool FirstBaseline(IDWriteTextLayout* layout, float& baseline) {
  DWRITE_LINE_METRICS line{};
  UINT32 count = 0;
  if (SUCCEEDED(layout->GetLineMetrics(&line, 1, &count))) {
    baseline = line.baseline;
    return true;
  }
  if (count == 0) return false;
  std::vector<DWRITE_LINE_METRICS> lines(count);
  if (FAILED(layout->GetLineMetrics(lines.data(), count, &count))) return false;
  baseline = lines[0].baseline;
  return true;
}

}  // namespace

void Renderer::LoadDisplayFont() {
  const std::span<const std::uint8_t> data = RcData(instance_, image::kDisplayFont);
  if (data.empty()) return;
  ComPtr<IDWriteInMemoryFontFileLoader> loader;
  if (FAILED(dwriteFactory_->CreateInMemoryFontFileLoader(loader.Put())) ||
      FAILED(dwriteFactory_->RegisterFontFileLoader(loader.Get())))
    return;
  fontLoader_ = loader;
  ComPtr<IDWriteFontFile> file;
  ComPtr<IDWriteFontSetBuilder1> builder;
  ComPtr<IDWriteFontSet> set;
  ComPtr<IDWriteFontCollection1> collection;
  // A null owner makes the loader copy the bytes, so nothing depends on the module.
  if (FAILED(loader->CreateInMemoryFontFileReference(dwriteFactory_.Get(), data.data(),
                                                     static_cast<UINT32>(data.size()), nullptr,
                                                     file.Put())) ||
      FAILED(dwriteFactory_->CreateFontSetBuilder(builder.Put())) ||
      FAILED(builder->AddFontFile(file.Get())) || FAILED(builder->CreateFontSet(set.Put())) ||
      FAILED(dwriteFactory_->CreateFontCollectionFromFontSet(set.Get(), collection.Put())))
    return;
  ComPtr<IDWriteFontFamily1> family;
  ComPtr<IDWriteFont3> font;
  if (collection->GetFontFamilyCount() == 0 || FAILED(collection->GetFontFamily(0, family.Put())))
    return;
  displayFontWeight_ = 400;
  if (family->GetFontCount() > 0 && SUCCEEDED(family->GetFont(0, font.Put())))
    displayFontWeight_ = static_cast<std::int32_t>(font->GetWeight());
  displayFonts_ = collection;
}

void Renderer::ForgetDisplayFont() {
  displayFonts_.Reset();
  displayFontWeight_ = 400;
  textFormats_.clear();
  layouts_.clear();
}

// Runs on the preparation thread: the shared DirectWrite factory may be used from
// any thread.
ComPtr<IDWriteFontFallback> Renderer::CreateFontFallback(IDWriteFactory5* factory) {
  ComPtr<IDWriteFontFallback> fallback;
  ComPtr<IDWriteFontFallbackBuilder> builder;
  if (!factory || FAILED(factory->CreateFontFallbackBuilder(builder.Put()))) return fallback;
  const wchar_t* families[] = {kEmojiFamily};
  builder->AddMapping(kEmojiRanges, static_cast<UINT32>(std::size(kEmojiRanges)), families, 1,
                      nullptr, nullptr, nullptr, 1.0f);
  ComPtr<IDWriteFontFallback> system;
  if (SUCCEEDED(factory->GetSystemFontFallback(system.Put()))) builder->AddMappings(system.Get());
  builder->CreateFontFallback(fallback.Put());
  return fallback;
}

IDWriteFontFallback* Renderer::FontFallback() const {
  TakePrepared();
  return fontFallback_.Get();
}

IDWriteTextFormat* Renderer::TextFormat(const TextStyle& style) {
  char key[128];
  std::snprintf(key, sizeof key, "%d|%f|%d|%d|%d|%d|%d", style.display ? 1 : 0, style.size,
                static_cast<int>(style.weight), static_cast<int>(style.textAlignment),
                static_cast<int>(style.paragraphAlignment), style.wrap ? 1 : 0,
                style.ellipsis ? 1 : 0);
  ComPtr<IDWriteTextFormat>& slot = textFormats_[key];
  if (slot) return slot.Get();

  const bool display = style.display && displayFonts_;
  const auto weight = static_cast<DWRITE_FONT_WEIGHT>(display ? displayFontWeight_ : style.weight);
  if (FAILED(dwriteFactory_->CreateTextFormat(display ? kDisplayFamily : kBodyFamily,
                                              display ? displayFonts_.Get() : nullptr, weight,
                                              DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                              style.size, L"en-us", slot.Put()))) {
    textFormats_.erase(key);
    return nullptr;
  }
  ++counters_.textFormats;
  if (auto format1 = slot.As<IDWriteTextFormat1>(); format1 && FontFallback())
    format1->SetFontFallback(FontFallback());
  static constexpr DWRITE_TEXT_ALIGNMENT kText[] = {
      DWRITE_TEXT_ALIGNMENT_LEADING, DWRITE_TEXT_ALIGNMENT_TRAILING, DWRITE_TEXT_ALIGNMENT_CENTER};
  static constexpr DWRITE_PARAGRAPH_ALIGNMENT kParagraph[] = {DWRITE_PARAGRAPH_ALIGNMENT_NEAR,
                                                              DWRITE_PARAGRAPH_ALIGNMENT_FAR,
                                                              DWRITE_PARAGRAPH_ALIGNMENT_CENTER};
  slot->SetTextAlignment(kText[std::clamp(style.textAlignment, 0, 2)]);
  slot->SetParagraphAlignment(kParagraph[std::clamp(style.paragraphAlignment, 0, 2)]);
  slot->SetWordWrapping(style.wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
  if (style.ellipsis) {
    ComPtr<IDWriteInlineObject> sign;
    if (SUCCEEDED(dwriteFactory_->CreateEllipsisTrimmingSign(slot.Get(), sign.Put()))) {
      const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
      slot->SetTrimming(&trimming, sign.Get());
    }
  }
  return slot.Get();
}

ComPtr<IDWriteTextLayout> Renderer::Layout(std::wstring_view text, float width, float height,
                                           const TextStyle& style, float lineSpacing) {
  IDWriteTextFormat* format = TextFormat(style);
  if (!format || width < 0 || height < 0) return {};
  // A layout is shaped once per text, style and box: a window repaints the same texts
  // again and again (a progress step redraws the status line unchanged), and under
  // Wine making a layout costs about as much as drawing it. Layouts are not changed
  // after they are made, and do not depend on the target. The cached format stands
  // for the style (both caches are emptied together).
  wchar_t box[96];
  std::swprintf(box, std::size(box), L"%p|%a|%a|%a|", static_cast<void*>(format),
                static_cast<double>(width), static_cast<double>(height),
                static_cast<double>(lineSpacing));
  std::wstring key = box;
  key += text;
  const std::uint64_t use = ++layoutUses_;
  if (auto it = layouts_.find(key); it != layouts_.end()) {
    it->second.lastUse = use;
    return it->second.layout;
  }
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(dwriteFactory_->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format,
                                              width, height, layout.Put())))
    return {};
  if (lineSpacing > 0)
    layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, lineSpacing, 0.8f * lineSpacing);
  ++counters_.textLayouts;
  // A few hundred layouts hold every text of the window and an article; beyond that
  // the least recently used goes (texts that changed, such as earlier progress lines).
  constexpr std::size_t kMaxLayouts = 512;
  if (layouts_.size() >= kMaxLayouts) {
    auto oldest = layouts_.begin();
    for (auto it = layouts_.begin(); it != layouts_.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    layouts_.erase(oldest);
  }
  layouts_.emplace(std::move(key), CachedLayout{layout, use});
  return layout;
}

TextSize Renderer::MeasureText(std::wstring_view text, float maxWidth, const TextStyle& style,
                               float lineSpacing) {
  ComPtr<IDWriteTextLayout> layout = Layout(text, maxWidth, 100000, style, lineSpacing);
  DWRITE_TEXT_METRICS metrics{};
  if (!layout || FAILED(layout->GetMetrics(&metrics))) return {};
  return {metrics.width, metrics.height};
}

void Renderer::DrawText(std::wstring_view text, RectF rect, const TextStyle& style,
                        std::uint32_t colour, float opacity, float lineSpacing) {
  // The text is clipped to rect: outside the clip it needs no layout either.
  if (!current_ || OutsideClip(rect)) return;
  ComPtr<IDWriteTextLayout> layout = Layout(text, rect.Width(), rect.Height(), style, lineSpacing);
  ID2D1SolidColorBrush* brush = layout ? Brush(colour, opacity) : nullptr;
  if (!brush) return;
  // Snapping the first baseline keeps text from blurring across two pixel rows.
  DWRITE_TEXT_METRICS metrics{};
  float y = rect.top;
  float baseline = 0;
  if (SUCCEEDED(layout->GetMetrics(&metrics)) && FirstBaseline(layout.Get(), baseline)) {
    const float s = dpi_ / 96.0f;
    const float b = rect.top + metrics.top + baseline;
    y = rect.top + (std::round(s * b) / s - b);
  }
  PushClip(rect);
  current_->DrawTextLayout(
      D2D1::Point2F(rect.left, y), layout.Get(), brush,
      static_cast<D2D1_DRAW_TEXT_OPTIONS>(D2D1_DRAW_TEXT_OPTIONS_CLIP |
                                          D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT));
  PopClip();
}

}  // namespace dl::ui
