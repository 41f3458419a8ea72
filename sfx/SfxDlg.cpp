// The main dialog: destination, the list, progress and status, Start and
// Cancel, laid out from the resource sizes.
#include "SfxDlg.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <sys/stat.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>

#include "SfxDialogs.h"
#include "SfxFileList.h"
#include "SfxStrings.h"

namespace {

const int kFontSize = 12;

// A label whose '&' letter underlines and, with Alt, puts the focus into the
// control it names.
class CShortcutLabel : public Fl_Box {
public:
    CShortcutLabel(int x, int y, int w, int h, Fl_Widget *buddy) : Fl_Box(x, y, w, h), m_buddy(buddy)
    {
        // Without this flag a box draws the '&' as an ordinary character.
        set_flag(SHORTCUT_LABEL);
    }

    int handle(int event) override
    {
        // The second argument demands Alt, so typing the plain letter does not move the focus.
        // While SetBusy has the buddy deactivated, the shortcut is ignored. Returning 1 marks the
        // event as used.
        if (event == FL_SHORTCUT && m_buddy->active() && Fl_Widget::test_shortcut(label(), true)) {
            m_buddy->take_focus();
            return 1;
        }
        return Fl_Box::handle(event);
    }

private:
    Fl_Widget *m_buddy;
};

}  // namespace

// The constructing thread is recorded as the dialog's thread, so it must be the one that later
// calls DoModal and runs the FLTK loop.
CSfxDlg::CSfxDlg(std::string archivePath, CSfxState &state)
    : m_archive(std::move(archivePath)), m_state(state), m_uiThread(std::this_thread::get_id())
{
    // Only the presence of the variable counts, even with an empty value. Besides the trace output
    // it makes OnListed start the extraction by itself.
    m_trace = std::getenv("KVARN_SFX_AUTOSTART") != nullptr;
}

CSfxDlg::~CSfxDlg()
{
    // A worker may still wait for the dialog's thread: keep serving it.
    for (std::thread *t : {&m_listing, &m_extraction}) {
        // A thread that was never started is not joinable and never raises its flag, so waiting
        // for it would not end.
        if (!t->joinable())
            continue;
        // The comparison serves as the index: false is slot 0 for the listing, true is slot 1 for
        // the extraction. Joining at once could deadlock, with the worker blocked in RunOnUi until
        // this thread runs its handler. The 0.05 s timeout is needed because raising the flag does
        // not wake the loop.
        while (!m_workersDone[t == &m_extraction])
            Fl::wait(0.05);
        t->join();
    }
    // Deleted only after both joins, because the workers' calls use the child widgets this frees.
    delete m_window;
}

void CSfxDlg::RunOnUi(const std::function<void()> &work)
{
    // On the dialog's own thread the work runs directly; queueing it and then waiting would block
    // the very loop that has to run it.
    if (std::this_thread::get_id() == m_uiThread) {
        work();
        return;
    }
    // Lives on the caller's stack. That works because the caller stays blocked in finished.get()
    // until the handler reports, which is also why the callers' lambdas may capture locals by
    // reference.
    struct Call {
        const std::function<void()> *work;
        std::promise<void> done;
    } call{&work, {}};
    std::future<void> finished = call.done.get_future();
    auto run = [](void *p) {
        auto *c = static_cast<Call *>(p);
        try {
            (*c->work)();
            c->done.set_value();
        } catch (...) {
            // An exception is carried back and rethrown in the calling worker by finished.get(),
            // instead of escaping through FLTK's event loop.
            c->done.set_exception(std::current_exception());
        }
    };
    // Fl::awake returns 0 once the handler is queued. It relies on the Fl::lock() call made in
    // main.
    while (Fl::awake(run, &call) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the queue is full
    finished.get();
}

void CSfxDlg::Build()
{
    m_window = new Fl_Double_Window(DluX(320), DluY(225), "Halbrook SorvaneZIP SFX");
    // Esc and the close box take the same path as the Cancel button, so they cannot close the
    // window in the middle of a pass.
    m_window->callback([](Fl_Widget *, void *self) { static_cast<CSfxDlg *>(self)->OnCancel(); }, this);

    auto *group = new Fl_Box(DluX(7), DluY(7), DluX(306), DluY(33));
    group->box(FL_ENGRAVED_FRAME);
    // Created before its label, which takes this pointer as the control to focus.
    m_destination = new Fl_Input(DluX(67), DluY(19), DluX(166), DluY(14));
    m_extractTo = new CShortcutLabel(DluX(12), DluY(19), DluX(51), DluY(14), m_destination);
    m_extractTo->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    m_extractTo->labelsize(kFontSize);
    m_destination->textsize(kFontSize);
    // Every edit goes straight into m_state, so the destination is read from there and never from
    // the widget. FLTK does not run this callback when value() is set from code.
    m_destination->when(FL_WHEN_CHANGED);
    m_destination->callback([](Fl_Widget *w, void *self) {
        static_cast<CSfxDlg *>(self)->m_state.SetDestination(static_cast<Fl_Input *>(w)->value());
    }, this);
    m_extractTo->label(SfxString(IDS_EXTRACT_TO));
    m_browse = new Fl_Button(DluX(247), DluY(19), DluX(57), DluY(14), SfxString(IDS_BROWSE));
    m_browse->labelsize(kFontSize);
    m_browse->callback([](Fl_Widget *, void *self) { static_cast<CSfxDlg *>(self)->OnBrowse(); }, this);

    m_list = new CFileList(DluX(7), DluY(47), DluX(306), DluY(126));
    m_progress = new Fl_Progress(DluX(7), DluY(180), DluX(306), DluY(12));
    m_progress->minimum(0);
    m_progress->maximum(100);
    m_progress->selection_color(fl_rgb_color(80, 110, 200));
    m_progress->hide();
    // Occupies the same rectangle as the progress bar; SetBusy shows one and hides the other.
    m_status = new Fl_Box(DluX(7), DluY(180), DluX(306), DluY(12));
    m_status->labelsize(kFontSize);
    m_status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);

    m_about = new Fl_Button(DluX(7), DluY(201), DluX(50), DluY(17), "A&bout...");
    m_about->labelsize(kFontSize);
    m_about->tooltip(SfxString(IDS_ABOUTBOX));
    m_about->callback([](Fl_Widget *, void *) { CAboutDlg_DoModal(); });
    m_start = new Fl_Return_Button(DluX(77), DluY(201), DluX(75), DluY(17), SfxString(IDS_START_EXTRACT));
    m_start->labelsize(kFontSize);
    m_start->callback([](Fl_Widget *, void *self) { static_cast<CSfxDlg *>(self)->OnStartExtract(); }, this);
    m_cancel = new Fl_Button(DluX(168), DluY(201), DluX(75), DluY(17), SfxString(IDS_CANCEL));
    m_cancel->labelsize(kFontSize);
    m_cancel->callback([](Fl_Widget *, void *self) { static_cast<CSfxDlg *>(self)->OnCancel(); }, this);
    m_window->end();
    SetSfxDialogOwner(m_window);

    m_list->AddRow(SfxString(IDS_PRESS_START));
    m_destination->value(m_state.Destination().c_str());
}

void CSfxDlg::DoModal(bool autoStart)
{
    // Stored before the listing starts, since OnListed reads it when that pass ends.
    m_autoStart = autoStart;
    Build();
    m_window->show();
    // Draws the window now, before the listing worker is started.
    Fl::flush();
    StartListing();
    // Returns once no window is shown, so m_window->hide() is how the other methods end the
    // dialog.
    Fl::run();
}

void CSfxDlg::StartListing()
{
    m_list->Clear();
    m_list->AddRow("Reading archive, Please wait...");
    SetBusy(true);
    m_state.listingGate.Set();
    // Only the button is disabled. Esc and the close box still reach OnCancel, which ignores them
    // until m_listingDone is set.
    m_cancel->deactivate();
    m_listing = std::thread([this] {
        RunListingPass(m_archive, m_state, *this);
        RunOnUi([this] { OnListed(); });
        // Raised last, after the final RunOnUi call: the destructor stops serving the loop for
        // this thread once it sees the flag.
        m_workersDone[0] = true;
    });
}

void CSfxDlg::OnListed()
{
    m_state.listingGate.Reset();
    m_listingDone = true;
    if (m_state.listingCancelled) {
        m_window->hide();
        return;
    }
    m_list->Clear();
    m_list->AddRow(SfxString(IDS_PRESS_START));
    m_cancel->activate();
    // Runs inline, as this is already the dialog's thread. Start becomes active here because
    // m_extraction has not been started yet.
    SetBusy(false);
    TraceWidgets("listed");
    if (m_autoStart || m_trace)
        OnStartExtract();
}

void CSfxDlg::OnStartExtract()
{
    const std::string destination = m_state.Destination();
    // Nothing has been changed at this point, so the user can fill in a folder and press Start
    // again.
    if (destination.empty()) {
        SfxWarning(SfxString(IDS_SPECIFY_FOLDER), SfxString(IDS_FOLDER_EMPTY));
        m_destination->take_focus();
        return;
    }
    ::mkdir(destination.c_str(), 0777);  // one level; an existing folder is fine
    m_start->deactivate();               // one pass per run
    // Assigning to a thread that is still joinable would terminate the program. Start therefore
    // stays disabled from here on, and SetBusy keeps it so by testing m_extraction.joinable().
    m_extraction = std::thread([this] {
        RunExtractionPass(m_archive, m_state, *this);
        // The window closes after the pass whatever its result was, and that ends Fl::run in
        // DoModal.
        RunOnUi([this] {
            TraceWidgets("extracted");
            m_window->hide();
        });
        m_workersDone[1] = true;
    });
}

// Three cases: during extraction it asks whether to stop, before the listing is done or once an
// extraction has been started it does nothing, and otherwise it closes the window.
void CSfxDlg::OnCancel()
{
    if (m_state.extracting) {
        m_state.runGate.Reset();
        const bool stop = CInterruptDlg_DoModal();
        if (m_trace)
            std::fprintf(stderr, "sfx-trace interrupt: %s\n", stop ? "yes" : "no");
        // Set again on either answer, and before stopEvent, so the gate is never left reset. The
        // window stays open here; the extraction worker's last call hides it.
        m_state.runGate.Set();
        if (stop)
            m_state.stopEvent.Set();
        return;
    }
    // joinable() stays true from the start of the extraction until the destructor joins it, so
    // this also covers the moments when extracting is not set.
    if (!m_listingDone || m_extraction.joinable())
        return;  // the listing takes no input; a finished pass closes by itself
    m_window->hide();
}

void CSfxDlg::OnBrowse()
{
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    chooser.title("Current Selection");
    // show() gives 0 only when a folder was picked; after a cancel or an error the old destination
    // stays.
    if (chooser.show() != 0 || !chooser.filename())
        return;
    m_destination->value(chooser.filename());
    // Needed because setting value() from code does not run the field's change callback.
    m_state.SetDestination(chooser.filename());
    m_destination->take_focus();
    m_destination->position(m_destination->size(), 0);  // all selected, the end in view
}

// Reads widgets directly, so it must be called on the dialog's thread, as OnListed and the
// extraction's closing lambda do.
void CSfxDlg::TraceWidgets(const char *when)
{
    if (!m_trace)
        return;
    std::fprintf(stderr, "sfx-trace %s: status=%s\n", when, m_status->label() ? m_status->label() : "");
    for (int i = 0; i < m_list->RowCount(); ++i)
        std::fprintf(stderr, "sfx-trace %s: row=%s\n", when, m_list->Row(i).c_str());
    std::fflush(stderr);
}

void CSfxDlg::SetBusy(bool busy)
{
    RunOnUi([&] {
        for (Fl_Widget *w : {static_cast<Fl_Widget *>(m_destination), static_cast<Fl_Widget *>(m_browse),
                             static_cast<Fl_Widget *>(m_list)}) {
            if (busy)
                w->deactivate();
            else
                w->activate();
        }
        // A joinable m_extraction means the single pass has been used, so going idle does not
        // enable Start again.
        if (busy || m_extraction.joinable())
            m_start->deactivate();
        else
            m_start->activate();
        if (busy) {
            m_progress->value(0);
            // Kept equal to the bar's value, so a following SetProgress(0) is dropped as
            // unchanged.
            m_lastPercent = 0;
            m_progress->show();
            m_status->hide();
        } else {
            m_progress->hide();
            m_status->show();
        }
        m_window->redraw();
    });
}

void CSfxDlg::SetProgress(int percent)
{
    // Each crossing to the dialog's thread blocks the worker, so repeats are dropped first: after
    // SetBusy(true), the values 0, 0, 1, 1, 2 cross only twice. m_lastPercent is atomic because
    // SetBusy writes it on the dialog's thread.
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    RunOnUi([&] { m_progress->value(float(percent)); });
}

void CSfxDlg::SetStatus(const std::string &text)
{
    // The label needs its own copy, as the caller's string may be gone when the box is redrawn.
    RunOnUi([&] { m_status->copy_label(text.c_str()); });
}

void CSfxDlg::ClearList()
{
    RunOnUi([&] { m_list->Clear(); });
}

void CSfxDlg::AddRow(const std::string &storedName)
{
    RunOnUi([&] { m_list->AddRow(storedName); });
}

bool CSfxDlg::AskYesNo(const std::string &text, const std::string &caption)
{
    bool yes = false;
    // The worker waits here until the user answers, so yes is written before it is read.
    RunOnUi([&] { yes = SfxQuestion(text, caption); });
    return yes;
}

void CSfxDlg::Warn(const std::string &text, const std::string &caption)
{
    // Written before the box opens, so the trace line appears even while the warning waits for an
    // answer.
    if (m_trace)
        std::fprintf(stderr, "sfx-trace warning: %s: %s\n", caption.c_str(), text.c_str());
    RunOnUi([&] { SfxWarning(text, caption); });
}

EOverwriteAnswer CSfxDlg::AskOverwrite(const COverwriteInfo &info)
{
    EOverwriteAnswer answer = EOverwriteAnswer::Skip;
    RunOnUi([&] { answer = COverwriteDlg_DoModal(info); });
    return answer;
}

std::optional<std::string> CSfxDlg::AskRename(const std::string &original)
{
    std::optional<std::string> name;
    RunOnUi([&] { name = CRenameDlg_DoModal(original); });
    return name;
}

bool CSfxDlg::ConfirmTerminate()
{
    bool yes = false;
    RunOnUi([&] { yes = ConfirmInterruptMessage(); });
    return yes;
}

void CSfxDlg::ShellOpen(const std::string &path)
{
    // Called directly on the worker's thread, since it starts a process and touches no widget.
    SfxShellOpen(path);
}
