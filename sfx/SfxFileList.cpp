/*
 * Shows a growing list of file names under a header bar, with a scrollbar of its own. AddRow and
 * Clear change m_rows and m_top, the first row drawn, then call UpdateScrollbar, which brings
 * m_top into range and shows the bar only when the rows overflow. Wheel and scrollbar input change
 * m_top as well. Each of these ends in redraw, and draw paints from m_top down.
 */
#include "SfxFileList.h"
#include "SfxPasses.h"  // before Xlib, whose None clashes

#include <algorithm>

#include <FL/Fl.H>
#include <FL/fl_draw.H>


namespace {
const Fl_Color kShade = fl_rgb_color(240, 240, 255);
}

CFileList::CFileList(int x, int y, int w, int h) : Fl_Group(x, y, w, h)
{
    box(FL_DOWN_BOX);
    m_scroll = new Fl_Scrollbar(x + w - Fl::scrollbar_size() - 2, y + 2 + kHeaderHeight, Fl::scrollbar_size(),
                                h - 4 - kHeaderHeight);
    m_scroll->callback(&CFileList::OnScroll, this);
    m_scroll->hide();
    // The Fl_Group constructor makes this the current group, which is how the scrollbar became a
    // child; without end(), widgets created later would land here too.
    end();
}

// Whole rows only: a height of 200 leaves 176 pixels, which gives 9 rows. The floor of 1 covers a
// widget too low for a row.
int CFileList::VisibleRows() const { return std::max(1, (h() - 4 - kHeaderHeight) / kRowHeight); }

void CFileList::UpdateScrollbar()
{
    const int rows = int(m_rows.size());
    const int visible = VisibleRows();
    m_top = std::clamp(m_top, 0, std::max(0, rows - visible));
    if (rows > visible) {
        m_scroll->value(m_top, visible, 0, rows);
        m_scroll->show();
    } else {
        m_scroll->hide();
    }
}

void CFileList::Clear()
{
    m_rows.clear();
    m_top = 0;
    UpdateScrollbar();
    redraw();
}

void CFileList::AddRow(const std::string &text)
{
    m_rows.push_back(text);
    m_top = std::max(0, int(m_rows.size()) - VisibleRows());
    UpdateScrollbar();
    redraw();
}

void CFileList::OnScroll(Fl_Widget *, void *self)
{
    auto *list = static_cast<CFileList *>(self);
    list->m_top = list->m_scroll->value();
    list->redraw();
}

int CFileList::handle(int event)
{
    if (event == FL_MOUSEWHEEL && m_scroll->visible()) {
        // This may leave the range; UpdateScrollbar clamps m_top before it is drawn.
        m_top += Fl::event_dy() * 3;
        UpdateScrollbar();
        redraw();
        return 1;
    }
    return Fl_Group::handle(event);
}

void CFileList::draw()
{
    draw_box();
    const int ix = x() + 2, iy = y() + 2, iw = w() - 4, ih = h() - 4;
    // The one column's header holds a single space: an empty bar.
    fl_draw_box(FL_THIN_UP_BOX, ix, iy, iw, kHeaderHeight, FL_BACKGROUND_COLOR);
    const int bodyY = iy + kHeaderHeight;
    const int bodyH = ih - kHeaderHeight;
    const int textW = iw - (m_scroll->visible() ? m_scroll->w() : 0);
    fl_push_clip(ix, bodyY, textW, bodyH);
    // Background in the same stripes, 13 pixels high, so that an empty list
    // looks like the rows.
    for (int y = bodyY, i = 0; y < bodyY + bodyH; y += 13, ++i)
        fl_rectf(ix, y, textW, 13, i % 2 == 0 ? kShade : FL_WHITE);
    fl_font(FL_HELVETICA, 12);
    for (int row = m_top, y = bodyY; row < int(m_rows.size()) && y < bodyY + bodyH; ++row, y += kRowHeight) {
        // Parity follows the row, not the screen position, so a row keeps its shade while
        // scrolling.
        fl_rectf(ix, y, textW, kRowHeight, row % 2 == 0 ? kShade : FL_WHITE);
        fl_color(FL_BLACK);
        std::string text = LastComponent(m_rows[std::size_t(row)]);
        const int room = textW - 24;
        if (fl_width(text.c_str()) > room) {
            while (!text.empty() && fl_width((text + "...").c_str()) > room) {
                text.pop_back();
                while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                    text.pop_back();  // never cut inside a UTF-8 sequence
            }
            text += "...";
        }
        fl_draw(text.c_str(), int(text.size()), ix + 20, y + (kRowHeight + fl_height()) / 2 - fl_descent());
    }
    fl_pop_clip();
    // Drawn last because draw_box has painted over it, and after the pop because the clip excludes
    // the bar's strip.
    draw_child(*m_scroll);
}
