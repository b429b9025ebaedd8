// Painting the launcher window: one frame in DIPs, region by region, back to front.
// The layout happens here too: each painted command keeps its rectangle for hit
// testing and the accessibility element list.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "news/news_text.h"
#include "ui/render/text_fit.h"
#include "ui/render/widgets.h"
#include "ui/window/launcher_window.h"
#include "url/url.h"

namespace dl::ui {
namespace {

constexpr std::uint32_t kStatusGold = 0xF6DC9B;
constexpr std::uint32_t kSecondaryText = 0xA8B4AA;
constexpr std::uint32_t kBodyText = 0xECE6D3;
constexpr std::uint32_t kHeadingBronze = 0xE3BD69;
constexpr std::uint32_t kSeparator = 0x9A7A3A;
constexpr std::uint32_t kLinkTeal = 0x46C3A4;
constexpr std::uint32_t kOnline = 0x5FB85A;
constexpr std::uint32_t kMaintenance = 0xD89A3A;
constexpr std::uint32_t kOffline = 0xC04B3E;
constexpr std::uint32_t kWaiting = 0x7A7468;
// PaintStatusBox divides the free height by this and DrawStatusRow sizes its text rectangles with
// it. The dot's centre at rowTop + 11 is half of it, so the two change together.
constexpr float kRowHeight = 22;
constexpr float kTileHeight = 52;
// A tile's 52 plus a gap of 10. PaintNewsTiles places tiles by this step, and PaintNewsArea
// derives the scrollable height from the same number, so the scroll range follows the layout.
constexpr float kTileStep = 62;
// Goes to both MeasureText and DrawText for a block. Measuring without it would give a height that
// differs from the drawn text, and the following blocks would be misplaced.
constexpr float kArticleLineSpacing = 21;
constexpr float kTitleBandHeight = 40;
// How far a region's drawing may reach beyond its rectangle (frames, focus rings).
constexpr float kRegionMargin = 8;

// Sets just these three fields. Callers switch on wrapping, alignment or ellipsis afterwards on
// their own copy.
TextStyle Style(float size, std::int32_t weight, bool display = false) {
  TextStyle style;
  style.size = size;
  style.weight = weight;
  style.display = display;
  return style;
}

std::uint32_t RealmColour(status::RealmState state) {
  switch (state) {
    case status::RealmState::Online:
      return kOnline;
    case status::RealmState::Maintenance:
      return kMaintenance;
    // Any state besides the two above is shown as offline, so a newly added state looks offline
    // until it gets its own case.
    default:
      return kOffline;
  }
}

// Draws the open article's title, date and separator from y; returns where its
// blocks start.
float DrawArticleHeading(Renderer& r, const news::NewsItem& item, float left, float right,
                         float y) {
  const float width = right - left;
  TextStyle title = Style(21, 400, true);
  title.wrap = true;
  // The wrapped height decides where everything below starts. From y = 100, a title 28 high and a
  // date 16 high put the date at 131, the separator at 157 and the first block at 163.
  const float titleHeight = r.MeasureText(item.title, width, title).height;
  r.DrawText(item.title, {left, y, right, y + titleHeight + 2}, title, kStatusGold, 1);
  y += titleHeight + 3;
  const TextStyle date = Style(12, 400);
  const std::wstring dateText = news::FormatNewsDate(item.date);
  const float dateHeight = r.MeasureText(dateText, width, date).height;
  r.DrawText(dateText, {left, y, right, y + dateHeight + 2}, date, kSecondaryText, 1);
  y += dateHeight + 10;
  r.FillRect({left, y, right, y + 1}, kSeparator, 0.55f);
  return y + 1 + 5;
}

// Draws one block of an article from y; returns where the next one starts.
float DrawNewsBlock(Renderer& r, const news::NewsBlock& block, float left, float right, float y) {
  // Paragraphs and list items share this style; a heading replaces it, and must then turn wrapping
  // on again.
  TextStyle style = Style(14, 400);
  style.wrap = true;
  switch (block.kind) {
    case news::NewsBlockKind::Heading: {
      // Each kind adds its own gap above itself and returns the bottom of its text, so the spacing
      // between two blocks depends on the lower one.
      y += 16;
      style = Style(16, 600);
      style.wrap = true;
      const float h = r.MeasureText(block.text, right - left, style).height;
      r.DrawText(block.text, {left, y, right, y + h + 2}, style, kHeadingBronze, 1);
      return y + h;
    }
    case news::NewsBlockKind::Paragraph: {
      y += 8;
      const float h = r.MeasureText(block.text, right - left, style, kArticleLineSpacing).height;
      r.DrawText(block.text, {left, y, right, y + h + 2}, style, kBodyText, 1, kArticleLineSpacing);
      return y + h;
    }
    case news::NewsBlockKind::ListItem: {
      y += 5;
      // The marker sits in a column of its own, and the text hangs at left + 32 so that wrapped
      // lines stay aligned. The marker's height is not measured: the text alone decides where the
      // next block starts.
      r.DrawText(block.marker, {left + 10, y, left + 32, y + 30}, style, kHeadingBronze, 1,
                 kArticleLineSpacing);
      const float h =
          r.MeasureText(block.text, right - (left + 32), style, kArticleLineSpacing).height;
      r.DrawText(block.text, {left + 32, y, right, y + h + 2}, style, kBodyText, 1,
                 kArticleLineSpacing);
      return y + h;
    }
  }
  // Reached just for a kind outside the cases above; such a block draws nothing and takes no
  // space.
  return y;
}

// Draws one row of the server status box: a coloured dot, a realm name and the
// long text, or the short one where the long one does not fit.
void DrawStatusRow(Renderer& r, RectF box, float rowTop, const StatusRow& row) {
  // The dot is optional, but the text begins at the same offset without one, so the summary row
  // lines up with the realm rows.
  if (row.dot) r.FillEllipse({box.left + 14 + 6, rowTop + 11}, 6, 6, *row.dot, 1);
  const float textLeft = box.left + 14 + 20;
  TextStyle style = Style(13, 400);
  style.paragraphAlignment = 2;
  float nameRight = textLeft;
  if (!row.name.empty()) {
    // Measured in a width of 1000 to get the natural width. A name 60 wide takes 68 with its gap;
    // one 130 wide is held to 110 and ends in an ellipsis, which leaves room for the state text.
    const float n = std::min(r.MeasureText(row.name, 1000, style).width + 8, 110.0f);
    TextStyle nameStyle = style;
    nameStyle.ellipsis = true;
    r.DrawText(row.name, {textLeft, rowTop, textLeft + n, rowTop + kRowHeight}, nameStyle,
               kBodyText, 1);
    nameRight = textLeft + n;
  }
  const float available = box.right - 12 - nameRight;
  // The long text is measured at its natural width, not in the available one, so the comparison
  // can tell that it is too wide. The ellipsis is the last resort when the short text does not fit
  // either.
  const bool fits = r.MeasureText(row.longText, 1000, style).width <= available;
  TextStyle textStyle = style;
  textStyle.ellipsis = true;
  r.DrawText(fits ? row.longText : row.shortText,
             {nameRight, rowTop, box.right - 12, rowTop + kRowHeight}, textStyle, row.colour, 1);
}

}  // namespace

// Works from the id and the enabled flag alone, so PaintNewsTiles can call it for a tile that is
// not in commands_ yet.
WidgetState LauncherWindow::StateOf(const Command& command) const {
  WidgetState state;
  state.enabled = command.enabled;
  state.hovered = command.enabled && hoveredId_ == command.id;
  // Needs the pointer to be still over the command: dragging off a held button shows it released,
  // and dragging back shows it pressed again.
  state.pressed = command.enabled && pressedId_ == command.id && hoveredId_ == command.id;
  state.focused = focusedId_ == command.id;
  return state;
}

// Fixed margins are taken off the right and bottom edges, and the news area gets what remains. For
// 1000 by 640 the column spans 688 to 978, the news area is {22, 54, 668, 522}, the status lines
// start at 538 and the bottom line is 618.
LauncherWindow::Regions LauncherWindow::RegionsOf(float width, float height) {
  Regions regions;
  regions.right = width - 22;
  regions.columnLeft = regions.right - 290;
  regions.leftRight = regions.columnLeft - 20;
  regions.bottomLine = height - 22;
  regions.statusTop = regions.bottomLine - 80;
  regions.contentBottom = regions.statusTop - 16;
  regions.news = {22, 54, regions.leftRight, regions.contentBottom};
  return regions;
}

void LauncherWindow::Paint(float width, float height, RectF dirty) {
  Renderer& r = renderer_;
  // The names bind by the order in which Regions declares its members. Reordering the floats there
  // would swap values here without a compile error.
  const auto [right, columnLeft, leftRight, bottomLine, statusTop, contentBottom, newsArea] =
      RegionsOf(width, height);
  // The news panel's fill and frame are part of the background layer.
  widgets::Backdrop(r, {0, 0, width, height}, newsArea);
  // A region outside the dirty rectangle is left out: clipped away it would still
  // cost its text layouts and draw calls, which under a software Direct2D make a
  // progress step as slow as a whole frame. Its commands keep the rectangles of the
  // last frame that painted it, so after Invalidate (whatever may change the layout)
  // every region is laid out again even if little of the window can be seen.
  const bool all = layoutStale_;
  // Cleared before the regions are painted, so a request that sets it again during this frame is
  // kept for the next one.
  layoutStale_ = false;
  // The negative inset grows the region by the margin, so a dirty rectangle that touches just a
  // focus ring or frame outside the region still repaints it.
  auto needed = [&](RectF region) { return all || region.Inset(-kRegionMargin).Intersects(dirty); };
  if (needed({0, 0, width, kTitleBandHeight})) {
    widgets::TitleBar(r, width, L"Quillfen Launcher", icon64_.Get());
    PaintTitleArea(width);
  }

  if (needed(newsArea)) PaintNewsArea(newsArea);
  if (needed({columnLeft, 54, right, contentBottom})) {
    PaintRightColumn(columnLeft, right, contentBottom);
  }
  if (needed({26, statusTop, leftRight, bottomLine})) PaintStatusLines(leftRight, statusTop);
  // Starts at contentBottom, not at the button's top, to take in the notice above the button: the
  // notice begins 92 above the bottom line and this region 96 above it.
  if (needed({columnLeft, contentBottom, right, bottomLine})) {
    PaintPlayArea(columnLeft, right, bottomLine);
  }
  // Comes after the regions because it lies over them, and is not tested against the dirty
  // rectangle: a region repainted beneath it would otherwise cover it.
  if (queueShown_) DrawQueueOverlay(width, height);
  widgets::WindowFrame(r, {0, 0, width, height});
  // The layout above may just have hidden the command; its tooltip goes with it.
  DropTooltipOfUnusableCommand();
  if (tooltipShown_ && !queueShown_) {
    // Looked up by id in each frame because PaintNewsArea erases and rebuilds the tile commands.
    // The tile that the tooltip belonged to may be gone, hence the null test.
    const Command* command = FindCommand(tooltipId_);
    if (command && !command->tooltip.empty()) {
      widgets::Tooltip(r, tooltipPoint_, command->tooltip, {0, 0, width, height});
    }
  }
}

void LauncherWindow::PaintTitleArea(float width) {
  Renderer& r = renderer_;
  // The fixed commands must be in the list before the first paint, as their pointers are used here
  // without a test.
  Command* close = FindCommand(kCommandClose);
  Command* minimise = FindCommand(kCommandMinimise);
  close->rect = {width - 50, 4, width - 10, 36};
  minimise->rect = {width - 90, 4, width - 50, 36};
  widgets::GlyphButton(r, close->rect, image::kGlyphClose, StateOf(*close));
  widgets::GlyphButton(r, minimise->rect, image::kGlyphMinimise, StateOf(*minimise));

  float x = width - 90;
  // Runs in parallel with kinds, so both need the same order. The icons are placed from right to
  // left: at width 1000 the separator is at 901.5, the first visible icon spans 862 to 896 and the
  // next 828 to 862.
  const std::int32_t links[] = {kCommandCoffee, kCommandDiscord, kCommandWebsite};
  const LinkKind kinds[] = {LinkKind::Donation, LinkKind::Discord, LinkKind::Website};
  const bool anyLink = std::any_of(std::begin(links), std::end(links),
                                   [this](std::int32_t id) { return FindCommand(id)->visible; });
  if (anyLink) {
    r.DrawLine({x - 8.5f, 11}, {x - 8.5f, 29}, kSeparator, 0.6f, 1);
    x -= 14;
  }
  for (int i = 0; i < 3; ++i) {
    Command* link = FindCommand(links[i]);
    // A hidden link does not move x, so the remaining icons close up without a gap.
    if (!link->visible) continue;
    link->rect = {x - 34, 4, x, 36};
    widgets::LinkIconButton(r, link->rect, kinds[i], StateOf(*link));
    x -= 34;
  }
}

void LauncherWindow::PaintStatusLines(float leftRight, float statusTop) {
  Renderer& r = renderer_;
  // Long texts step down in size and wrap rather than end in an ellipsis.
  const FittedText status = FitStatusLine(r, display_.statusText, leftRight, statusTop);
  r.DrawText(display_.statusText, status.box, status.style, kStatusGold, 1);
  // Stays empty while the progress is indeterminate, so the bar gets no number that would look
  // like real progress.
  std::optional<float> fraction;
  if (!display_.progressIndeterminate) fraction = static_cast<float>(display_.progress);
  widgets::ProgressBar(r, {26, statusTop + 32, leftRight, statusTop + 56}, fraction,
                       ::GetTickCount64());
  // The view does not own its characters, so the strings behind it must stay unchanged until the
  // text is drawn.
  if (const std::wstring_view shown = ShownDetail(display_.detailText, settingsNotice_);
      !shown.empty()) {
    const FittedText detail = FitDetailLine(r, shown, leftRight, statusTop);
    r.DrawText(shown, detail.box, detail.style, kSecondaryText, 1);
  }
}

void LauncherWindow::PaintPlayArea(float columnLeft, float right, float bottomLine) {
  Renderer& r = renderer_;
  Command* play = FindCommand(kCommandPlay);
  play->visible = true;
  play->rect = {columnLeft, bottomLine - 70, right, bottomLine - 2};
  WidgetState state = StateOf(*play);
  // The button is not told about the focus because this method draws the ring itself at the end,
  // inset by 6.
  state.focused = false;
  widgets::PlayButton(r, play->rect, play->caption, state);
  if (display_.eacNeeded && settingsLoaded_ && settings_.easyAntiCheatNotice) {
    TextStyle notice = Style(12, 400);
    notice.textAlignment = 2;
    r.DrawText(L"Protected by Easy Anti-Cheat",
               {play->rect.left, play->rect.top - 22, play->rect.right, play->rect.top - 4}, notice,
               kSecondaryText, 1);
  }
  if (focusedId_ == kCommandPlay && play->enabled) widgets::FocusRing(r, play->rect.Inset(6));
}

void LauncherWindow::PaintRightColumn(float columnLeft, float right, float contentBottom) {
  Renderer& r = renderer_;
  // The column is laid out from the bottom up, with c as the lower edge of the next element. At
  // contentBottom 522 with the account, verify and settings buttons, c goes 472, 424, 376, then
  // 374 after the extra 2.
  float c = contentBottom;
  Command* account = FindCommand(kCommandAccount);
  if (account->visible) {
    account->rect = {columnLeft, c - 40, right, c};
    widgets::Button(r, account->rect, account->caption, StateOf(*account), 13);
    // Refreshed whenever the account button is visible, which is also a condition for showing the
    // pane, so DrawAccountPane below gets the rectangle of this layout.
    paneRect_ = {columnLeft, 54, right, account->rect.top - 6};
    c = contentBottom - 50;
  }
  Command* settingsButton = FindCommand(kCommandSettings);
  Command* verify = FindCommand(kCommandVerify);
  Command* repairEac = FindCommand(kCommandRepairEac);
  Command* pause = FindCommand(kCommandPause);
  Command* statusBox = FindCommand(kCommandServerStatus);
  const bool columnShown = !(paneOpen_ && account->visible);
  // Visibility is settled before the early return, so the commands that an open pane replaces are
  // marked hidden and not left with last frame's flags.
  settingsButton->visible = columnShown;
  verify->visible = columnShown;
  repairEac->visible = columnShown && display_.eacNeeded && display_.installed;
  pause->visible = columnShown && display_.updating;
  statusBox->visible = columnShown && statusShown_;
  if (!columnShown) {
    DrawAccountPane(paneRect_);
    return;
  }

  // Listed from bottom to top. Hidden buttons take no space, so the others move down when no
  // update is running. Drawing waits until the end and goes the opposite way.
  for (Command* button : {pause, verify, settingsButton, repairEac}) {
    if (!button->visible) continue;
    button->rect = {columnLeft, c - 40, right, c};
    c -= 48;
  }
  c -= 2;
  if (statusBox->visible) c = PaintStatusBox(columnLeft, right, c);
  // The version line is left out when fewer than 22 are free below the column's top at 54.
  if (c - 54 >= 22) {
    TextStyle version = Style(14, 400);
    version.textAlignment = 2;
    version.paragraphAlignment = 2;
    r.DrawText(display_.versionText, {columnLeft, c - 22, right, c}, version, kSecondaryText, 1);
    c -= 30;
  }
  const float space = c - 54;
  if (space >= 60) {
    // The logo gets at most 190 and is centred in what is left. With c at 344 the space is 290, so
    // it spans 104 to 294; below 60 it is dropped.
    const float o = std::min(space, 190.0f);
    const float top = 54 + (space - o) / 2;
    r.DrawImageContain(image::kLogo, {columnLeft, top, right, top + o}, 1);
  }
  for (Command* button : {repairEac, settingsButton, verify, pause}) {
    if (button->visible) widgets::Button(r, button->rect, button->caption, StateOf(*button), 15);
  }
}

float LauncherWindow::PaintStatusBox(float columnLeft, float right, float bottom) {
  Renderer& r = renderer_;
  const std::size_t realms = serverStatus_ ? serverStatus_->realms.size() : 0;
  // At least one row, because StatusRows gives a message row when there are no realms.
  const std::size_t rows = std::max<std::size_t>(1, realms);
  // Takes off the column's top, 30 for the version line and 38 for the box's heading and padding.
  // With bottom at 374, 252 remain and 11 rows fit; three realms then make a box 104 high, and 260
  // is returned.
  const float fitRows = std::floor((bottom - 54 - 30 - 38) / kRowHeight);
  // The lower limit is applied before the cast, since converting a negative float to an unsigned
  // type is undefined. It also keeps shown at 1 or more, so the shown - 1 in StatusRows cannot
  // wrap around.
  const std::size_t fit = static_cast<std::size_t>(std::max(1.0f, fitRows));
  const std::size_t shown = std::min(fit, rows);
  const float boxHeight = static_cast<float>(shown) * kRowHeight + 38;
  const RectF box{columnLeft, bottom - boxHeight, right, bottom};
  FindCommand(kCommandServerStatus)->rect = box;
  widgets::Panel(r, box, false);
  TextStyle heading = Style(13, 600, true);
  heading.paragraphAlignment = 2;
  heading.ellipsis = true;
  const std::wstring label = settingsLoaded_ && !settings_.statusLabel.empty()
                                 ? settings_.statusLabel
                                 : std::wstring(L"Alpha server [dev only]");
  r.DrawText(label, {box.left + 14, box.top + 9, box.right - 14, box.top + 29}, heading,
             kHeadingBronze, 1);
  float rowTop = box.top + 29;
  for (const StatusRow& row : StatusRows(shown)) {
    DrawStatusRow(r, box, rowTop, row);
    rowTop += kRowHeight;
  }
  return bottom - boxHeight - 10;
}

std::vector<StatusRow> LauncherWindow::StatusRows(std::size_t shown) const {
  // The same text serves as long and short form, so a message that is too wide ends in an
  // ellipsis.
  auto single = [](std::uint32_t dot, const wchar_t* text, std::uint32_t colour) {
    return std::vector<StatusRow>{{dot, L"", text, text, colour}};
  };
  // The order matters: a check still running also has no result to show, and must not be reported
  // as unavailable.
  if (!statusDone_) return single(kWaiting, L"Checking server...", kSecondaryText);
  if (!serverStatus_) return single(kOffline, L"Status unavailable", kOffline);
  const std::vector<status::RealmStatus>& realms = serverStatus_->realms;
  if (realms.empty()) return single(kOffline, L"Offline", kOffline);
  // When not every realm fits, the last row sums up the rest.
  const bool summary = realms.size() > shown;
  // The summary takes the place of one realm. Eight realms in five rows give four realm rows and
  // "+4 more"; three realms in one row give just "+3 more". Without a summary, shown equals the
  // number of realms, so the index stays in range.
  const std::size_t realmRows = summary ? shown - 1 : shown;
  std::vector<StatusRow> rows;
  for (std::size_t i = 0; i < realmRows; ++i) {
    const status::RealmStatus& realm = realms[i];
    rows.push_back({RealmColour(realm.state), realm.name, status::RealmText(realm),
                    status::RealmShortText(realm), kSecondaryText});
  }
  if (summary) {
    std::size_t online = 0;
    for (std::size_t i = realmRows; i < realms.size(); ++i) {
      if (realms[i].state == status::RealmState::Online) ++online;
    }
    const std::wstring text = L"+" + std::to_wstring(realms.size() - realmRows) + L" more (" +
                              std::to_wstring(online) + L" online)";
    rows.push_back({std::nullopt, L"", text, text, kSecondaryText});
  }
  return rows;
}

void LauncherWindow::PaintNewsArea(RectF area) {
  Renderer& r = renderer_;
  r.DrawText(L"News", {area.left + 20, area.top + 16, area.right - 12, area.top + 42},
             Style(18, 400, true), kStatusGold, 1);
  widgets::Ornament(r, area.left + 20, area.top + 44);

  Command* back = FindCommand(kCommandBack);
  back->visible = news_.state == news::NewsState::Article;
  if (back->visible) {
    back->rect = {area.right - 112, area.top + 16, area.right - 20, area.top + 50};
    widgets::Button(r, back->rect, back->caption, StateOf(*back), 14);
  }
  newsViewport_ = {area.left + 20, area.top + 76, area.right - 12, area.bottom - 16};
  // The tiles are rebuilt in each paint, so leaving the list also removes their commands. Erasing
  // can move the other commands, so pointers fetched earlier must not be used after this; the next
  // one is looked up afresh.
  std::erase_if(commands_, [](const Command& c) { return IsNewsTile(c.id); });
  Command* openOnWebsite = FindCommand(kCommandOpenOnWebsite);
  // Hidden by default; PaintArticleLink shows it again when the open article has a link.
  openOnWebsite->visible = false;

  // Tiles and articles are drawn shifted by the scroll offset and can reach beyond the viewport.
  // The clip must be popped before the scroll bar is drawn, so no case may return early.
  r.PushClip(newsViewport_);
  float content = 0;
  switch (news_.state) {
    case news::NewsState::List:
      PaintNewsTiles(newsViewport_);
      content = static_cast<float>(news_.entries.size()) * kTileStep;
      // The last tile has no gap below it: six tiles make 6 * 62 - 10 = 362. An empty list stays
      // at 0 and does not go negative.
      if (!news_.entries.empty()) content -= kTileStep - kTileHeight;
      break;
    case news::NewsState::Article:
      content = PaintArticle(newsViewport_);
      break;
    case news::NewsState::Message: {
      TextStyle message = Style(14, 400);
      message.wrap = true;
      r.DrawText(
          news_.message,
          {newsViewport_.left, newsViewport_.top, newsViewport_.right - 10, newsViewport_.bottom},
          message, kSecondaryText, 1);
      content = r.MeasureText(news_.message, newsViewport_.Width() - 10, message).height;
      break;
    }
  }
  r.PopClip();
  newsContentHeight_ = content;
  // Content 500 high in a viewport of 376 scrolls from 0 to 124. The inner max keeps the upper
  // bound at 0 for content that fits, as std::clamp needs bounds in order.
  newsScroll_ =
      std::clamp(newsScroll_, 0.0f, std::max(0.0f, newsContentHeight_ - newsViewport_.Height()));
  widgets::ScrollBar(
      r, {newsViewport_.right - 10, newsViewport_.top, newsViewport_.right, newsViewport_.bottom},
      newsViewport_.Height(), newsContentHeight_, newsScroll_);
}

void LauncherWindow::PaintNewsTiles(RectF viewport) {
  Renderer& r = renderer_;
  for (std::size_t i = 0; i < news_.entries.size(); ++i) {
    const news::NewsListEntry& entry = news_.entries[i];
    Command tile;
    // The id follows from the position in the list, so hover, press and focus, which are kept by
    // id, survive the rebuilding of the tiles.
    tile.id = kCommandFirstNewsTile + static_cast<std::int32_t>(i);
    tile.caption = entry.title;
    tile.tooltip = entry.summary.empty() ? entry.title : entry.title + L"\n" + entry.summary;
    tile.visible = true;
    tile.focusable = true;
    // Tiles scrolled out of view get a command as well, with a rectangle that may lie outside the
    // viewport.
    const float top = viewport.top + static_cast<float>(i) * kTileStep - newsScroll_;
    tile.rect = {viewport.left, top, viewport.right - 10, top + kTileHeight};
    const WidgetState state = StateOf(tile);
    const int image = state.pressed                      ? image::kFrameButtonPressed
                      : (state.hovered || state.focused) ? image::kFrameButtonHover
                                                         : image::kFrameButton;
    r.DrawImageNineSlice(image, tile.rect, 16, 16, 16, 16, 0.75f, true);
    // A pressed tile moves its text down by 2 while its frame and rectangle stay in place.
    const float shift = state.pressed ? 2.0f : 0.0f;
    const RectF inner{tile.rect.left + 18, tile.rect.top + 8 + shift, tile.rect.right - 18,
                      tile.rect.bottom - 8 + shift};
    TextStyle date = Style(13, 400);
    date.textAlignment = 1;
    date.paragraphAlignment = 2;
    // The date is measured first and the title gets the rest. With inner.right at 600 and a date
    // 80 wide, the date starts at 519 and the title ends at 504.
    const float dateWidth = std::min(r.MeasureText(entry.dateText, 300, date).width, 300.0f);
    r.DrawText(entry.dateText, {inner.right - dateWidth - 1, inner.top, inner.right, inner.bottom},
               date, kSecondaryText, 1);
    TextStyle title = Style(15, 400, true);
    title.paragraphAlignment = 2;
    title.ellipsis = true;
    r.DrawText(entry.title, {inner.left, inner.top, inner.right - dateWidth - 16, inner.bottom},
               title, kStatusGold, 1);
    if (state.focused) widgets::FocusRing(r, tile.rect);
    // Comes last because the move empties the tile; the drawing above still needs its rectangle.
    commands_.push_back(std::move(tile));
  }
}

float LauncherWindow::PaintArticle(RectF viewport) {
  const float left = viewport.left;
  const float textRight = viewport.right - 10;
  const float origin = viewport.top - newsScroll_;
  // Relies on openIndex naming an existing item while the state is Article; the cast would turn a
  // negative index into a huge one.
  const news::NewsItem& item = news_.items[static_cast<std::size_t>(news_.openIndex)];
  float y = DrawArticleHeading(renderer_, item, left, textRight, origin);
  for (const news::NewsBlock& block : news_.blocks) {
    y = DrawNewsBlock(renderer_, block, left, textRight, y);
  }
  if (!news_.articleLink.empty()) y = PaintArticleLink(left, textRight - left, y);
  // Subtracting the origin takes the scroll offset out again, so the height is the same at any
  // scroll position.
  return y - origin;
}

float LauncherWindow::PaintArticleLink(float left, float width, float y) {
  Renderer& r = renderer_;
  Command* link = FindCommand(kCommandOpenOnWebsite);
  y += 14;
  const TextStyle style = Style(14, 600);
  // The rectangle is fitted to the measured caption, so the empty space to its right does not
  // belong to the link.
  const float w = r.MeasureText(link->caption, width, style).width;
  link->visible = true;
  link->rect = {left, y, left + w + 2, y + 22};
  link->tooltip = url::PreferOfficialHost(news_.articleLink);
  const bool hovered = hoveredId_ == kCommandOpenOnWebsite;
  r.DrawText(link->caption, link->rect, style, hovered ? kStatusGold : kLinkTeal, 1);
  if (hovered) {
    // The underline is a filled strip 1 high, drawn inside the link's rectangle and just while
    // hovered, so it does not change the layout.
    r.FillRect({left, link->rect.bottom - 4, left + w, link->rect.bottom - 3}, kStatusGold, 1);
  }
  if (focusedId_ == kCommandOpenOnWebsite) widgets::FocusRing(r, link->rect);
  // The 8 below the link count towards the article's height and leave room under it at the end of
  // the scroll range. With the gap above, the link adds 44.
  return y + 22 + 8;
}

}  // namespace dl::ui
