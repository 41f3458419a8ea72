// The modal dialogs, laid out from the resource sizes in dialog units.
#include "SfxDialogs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

// Xlib's None would hide the overwrite answer of that name.
#ifdef None
#undef None
#endif

// POSIX leaves this declaration to the program. SfxShellOpen hands it to posix_spawnp, which takes
// the child's environment as an argument.
extern char **environ;

namespace {

const int kFontSize = 12;
// Borrowed, not owned: CSfxDlg deletes the window. While it is null or not shown, CModal::DoModal
// leaves the position alone.
Fl_Window *g_owner = nullptr;

// A window that answers with the number its buttons carry; Esc and the close
// box give cancelValue.
class CModal : public Fl_Double_Window {
public:
    // The Fl_Double_Window constructor makes this window FLTK's current group, so widgets created
    // with new before DoModal become its children and are deleted with it. m_result starts as the
    // cancel value, so it holds a valid answer before a button is pressed.
    CModal(int wDlu, int hDlu, const char *caption, int cancelValue)
        : Fl_Double_Window(DluX(wDlu), DluY(hDlu), caption), m_result(cancelValue), m_cancel(cancelValue)
    {
        // Replaces FLTK's default close action. hide() is what ends the loop in DoModal, so the
        // result has to be stored first.
        callback([](Fl_Widget *w, void *) {
            auto *self = static_cast<CModal *>(w);
            self->m_result = self->m_cancel;
            self->hide();
        });
    }

    // The value travels inside the callback's user-data pointer as a plain integer and is never
    // dereferenced. The callback finds the dialog through w->window(), so the button must have
    // been created inside a CModal.
    Fl_Button *AddButton(Fl_Button *b, int value)
    {
        b->labelsize(kFontSize);
        b->callback([](Fl_Widget *w, void *v) {
            auto *self = static_cast<CModal *>(w->window());
            self->m_result = int(reinterpret_cast<std::intptr_t>(v));
            self->hide();
        }, reinterpret_cast<void *>(std::intptr_t(value)));
        return b;
    }

    int DoModal()
    {
        // Closes the group opened by the constructor; otherwise widgets created later would still
        // be added to this dialog.
        end();
        // Centred over the main dialog, as a Windows dialog box opens.
        if (Fl_Window *owner = g_owner; owner && owner->shown())
            position(owner->x() + (owner->w() - w()) / 2, owner->y() + (owner->h() - h()) / 2);
        // Has to precede show(), since FLTK applies the modal state when the window is mapped.
        set_modal();
        show();
        // Fl::wait also runs the handlers queued by Fl::awake, so calls that worker threads send
        // through CSfxDlg::RunOnUi are still served while the dialog is open.
        while (shown())
            Fl::wait();
        return m_result;
    }

    int m_result;

private:
    int m_cancel;
};

// '@' starts a symbol in a label or a message box; names and paths may hold it.
std::string LabelText(const std::string &text)
{
    // Doubling is FLTK's escape: "a@b" becomes "a@@b" and is drawn as "a@b". Use the result for
    // display only, never as a path.
    std::string shown;
    for (char c : text)
        shown += c == '@' ? std::string("@@") : std::string(1, c);
    return shown;
}

// Sizes are in dialog units. copy_label is needed because the converted text is a temporary. A
// name too long for the box is clipped at its edge. The current group owns the returned box;
// callers use the pointer only to change the font.
Fl_Box *Label(int x, int y, int w, int h, const std::string &text, Fl_Align align = FL_ALIGN_LEFT)
{
    auto *b = new Fl_Box(DluX(x), DluY(y), DluX(w), DluY(h));
    b->copy_label(LabelText(text).c_str());
    b->labelsize(kFontSize);
    b->align(align | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    return b;
}

// A horizontal dashed rule.
class CDashedLine : public Fl_Box {
public:
    CDashedLine(int x, int y, int w) : Fl_Box(DluX(x), DluY(y), DluX(w), 2) {}

protected:
    void draw() override
    {
        fl_color(FL_DARK3);
        fl_line_style(FL_DASH, 1);
        fl_line(x(), y(), x() + w(), y());
        // The line style is shared drawing state, so without this reset widgets drawn afterwards
        // would get dashed lines too.
        fl_line_style(0);
    }
};

std::string SizeText(std::uint64_t size) { return ThousandsSeparated(std::to_string(size)) + " Bytes"; }

const char *const kWebSite = "https://sorvanezip.example.org/";
const char *const kMailTo = "mailto:sfx@sorvanezip.example.org";

}  // namespace

void SetSfxDialogOwner(Fl_Window *owner)
{
    g_owner = owner;
}

std::string FormatLocalTime(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
    return buf;
}

// Each button carries its enum value as an int through CModal, and the last line casts it back.
// Esc and the close box give Skip, so dismissing the prompt never means overwriting.
EOverwriteAnswer COverwriteDlg_DoModal(const COverwriteInfo &info)
{
    CModal dlg(291, 129, "Overwrite confirmation", int(EOverwriteAnswer::Skip));
    Label(7, 6, 277, 10, "File already exists, OVERWRITE it?");
    Label(7, 18, 277, 10, info.target)->labelfont(FL_HELVETICA_BOLD);
    auto *group = new Fl_Box(DluX(7), DluY(32), DluX(277), DluY(62));
    group->box(FL_ENGRAVED_FRAME);
    Label(60, 37, 100, 10, "Archive file")->labelfont(FL_HELVETICA_BOLD);
    Label(170, 37, 100, 10, "Disk file")->labelfont(FL_HELVETICA_BOLD);
    Label(14, 53, 44, 10, "Size:");
    Label(14, 72, 44, 10, "Date:");
    Label(60, 53, 105, 10, SizeText(info.archiveSize));     // 1010
    Label(170, 53, 105, 10, SizeText(info.diskSize));       // 1011
    Label(60, 72, 105, 10, FormatLocalTime(info.archiveTime));  // 1012
    Label(170, 72, 105, 10, FormatLocalTime(info.diskTime));    // 1013
    struct Choice { const char *text; EOverwriteAnswer answer; };
    const Choice choices[] = {
        {"&Overwrite", EOverwriteAnswer::Overwrite}, {"&Skip", EOverwriteAnswer::Skip},
        {"&All", EOverwriteAnswer::All}, {"&Rename", EOverwriteAnswer::Rename},
        {"&None", EOverwriteAnswer::None}, {"&Terminate", EOverwriteAnswer::Terminate},
    };
    // Six buttons across the whole width; Skip, the default, takes Enter.
    const int gap = 4, w = (dlg.w() - 2 * DluX(7) - 5 * gap) / 6;
    // In pixels the dialog is 437 wide with margins of 11, so w = (437 - 22 - 20) / 6 = 65. The
    // buttons start 69 apart, the last one spans 356 to 421, and the 5 pixels lost to integer
    // division stay at the right.
    for (int i = 0; i < 6; ++i) {
        auto *b = new Fl_Button(DluX(7) + i * (w + gap), DluY(102), w, DluY(17), choices[i].text);
        if (choices[i].answer == EOverwriteAnswer::Skip)
            b->shortcut(FL_Enter);
        dlg.AddButton(b, int(choices[i].answer));
    }
    return EOverwriteAnswer(dlg.DoModal());
}

// Only OK carries 1; Cancel, Esc and the close box all give 0 and so nullopt. The field starts
// empty, and OK on an empty field returns an empty string, which a caller must tell apart from
// nullopt.
std::optional<std::string> CRenameDlg_DoModal(const std::string &original)
{
    CModal dlg(210, 139, "Rename file", 0);
    Label(7, 8, 55, 10, "Original file:");
    Label(62, 8, 141, 10, original)->labelfont(FL_HELVETICA_BOLD);  // 1019
    Label(7, 24, 196, 10, "Enter new name:");
    auto *edit = new Fl_Input(DluX(7), DluY(36), DluX(196), DluY(14));  // 1018
    edit->textsize(kFontSize);
    new CDashedLine(7, 60, 196);
    Label(7, 64, 196, 10, "Press \"OK\" when you ready", FL_ALIGN_CENTER);
    Label(7, 76, 196, 10, "And \"Cancel\" to exit without renaming", FL_ALIGN_CENTER);
    new CDashedLine(7, 90, 196);
    dlg.AddButton(new Fl_Return_Button(DluX(40), DluY(110), DluX(60), DluY(17), "&OK"), 1);
    dlg.AddButton(new Fl_Button(DluX(110), DluY(110), DluX(60), DluY(17), "&Cancel"), 0);
    edit->take_focus();
    if (dlg.DoModal() != 1)
        return std::nullopt;
    // Copied while dlg still exists, since its destructor deletes the input field together with
    // its text.
    return std::string(edit->value());
}

// Yes is the return button, so Enter confirms the termination, while Esc and the close box count
// as No.
bool CInterruptDlg_DoModal()
{
    CModal dlg(232, 137, "Interrupt Confirmation", 0);
    Label(7, 12, 218, 10, "Are you sure to terminate extracting?", FL_ALIGN_CENTER)->labelfont(FL_HELVETICA_BOLD);
    new CDashedLine(7, 36, 218);
    Label(7, 44, 218, 10, "Press \"Yes\" if you really want to do it", FL_ALIGN_CENTER);
    Label(7, 58, 218, 10, "And Press \"No\" to continue ...", FL_ALIGN_CENTER);
    new CDashedLine(7, 76, 218);
    dlg.AddButton(new Fl_Return_Button(DluX(40), DluY(106), DluX(65), DluY(17), "&Yes"), 1);
    dlg.AddButton(new Fl_Button(DluX(127), DluY(106), DluX(65), DluY(17), "&No"), 0);
    return dlg.DoModal() == 1;
}

bool ConfirmInterruptMessage()
{
    return SfxQuestion("Are you sure to INTERRUPT extracting?", "Interrupt Confirmation");
}

void CAboutDlg_DoModal()
{
    CModal dlg(235, 103, "About SorvaneSFX...", 0);
    auto *icon = new Fl_Box(DluX(10), DluY(10), 32, 32, "SFX");  // icon 129
    icon->box(FL_UP_BOX);
    icon->color(fl_rgb_color(240, 240, 255));
    icon->labelfont(FL_HELVETICA_BOLD);
    icon->labelsize(11);
    Label(40, 10, 188, 10, "Halbrook SorvaneSFX Version 1.5")->labelfont(FL_HELVETICA_BOLD);
    Label(40, 24, 188, 10, "Made by the SorvaneZIP developers");
    // The button keeps both pointers without copying, so text and target must outlive the dialog;
    // literals and the namespace constants do. The const_cast only fits the callback's void
    // pointer, and the callback turns it back to const.
    auto link = [&](int y, const char *text, const char *target) {
        auto *b = new Fl_Button(DluX(40), DluY(y), DluX(150), DluY(10), text);
        b->box(FL_NO_BOX);
        b->labelcolor(FL_BLUE);
        b->labelsize(kFontSize);
        b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        b->callback([](Fl_Widget *, void *t) { SfxShellOpen(static_cast<const char *>(t)); },
                    const_cast<char *>(target));
    };
    link(40, kWebSite, kWebSite);                          // 1022
    // This label bypasses LabelText, so its '@' is doubled by hand. kMailTo keeps a single one
    // because it goes to xdg-open and is not drawn as a label.
    link(54, "sfx@@sorvanezip.example.org", kMailTo);       // 1023
    dlg.AddButton(new Fl_Return_Button(DluX(92), DluY(78), DluX(50), DluY(15), "OK"), 1);
    dlg.DoModal();
}

void SfxWarning(const std::string &text, const std::string &caption)
{
    // FLTK uses this title for the next message box only, so it is set before every call.
    fl_message_title(caption.c_str());
    // The text goes in as an argument to "%s", so a '%' in a file name is not read as a format.
    fl_alert("%s", LabelText(text).c_str());
}

bool SfxQuestion(const std::string &text, const std::string &caption)
{
    fl_message_title(caption.c_str());
    // fl_choice returns the index of the button, 0 for No and 1 for Yes; the null third label
    // leaves that button out. Esc gives 0 and so counts as No.
    return fl_choice("%s", "&No", "&Yes", nullptr, LabelText(text).c_str()) == 1;
}

void SfxShellOpen(const std::string &path)
{
    // Started and left to itself: the stub ends soon after.
    char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = 0;
    // The path is a single argument and no shell is involved, so spaces and quotes reach xdg-open
    // unchanged. The return value is an error number, nonzero when the start failed; how xdg-open
    // itself ends is not seen here.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        std::fprintf(stderr, "KvarnZip: cannot start xdg-open for %s\n", path.c_str());
}
