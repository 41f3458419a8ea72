// CFileList: the dialog's list, drawing its own rows: 18-pixel rows in two
// alternating shades, the last path component of each row's text, no
// selection highlight.
#pragma once

#include <string>
#include <vector>

#include <FL/Fl_Group.H>
#include <FL/Fl_Scrollbar.H>

class CFileList : public Fl_Group {
public:
    static constexpr int kRowHeight = 18;
    static constexpr int kHeaderHeight = 20;

    CFileList(int x, int y, int w, int h);

    void Clear();
    // Appends a row and scrolls it into view.
    void AddRow(const std::string &text);
    int RowCount() const { return int(m_rows.size()); }
    const std::string &Row(int i) const { return m_rows[std::size_t(i)]; }

protected:
    void draw() override;
    int handle(int event) override;

private:
    int VisibleRows() const;
    void UpdateScrollbar();
    static void OnScroll(Fl_Widget *, void *self);

    Fl_Scrollbar *m_scroll;
    std::vector<std::string> m_rows;
    int m_top = 0;
};
