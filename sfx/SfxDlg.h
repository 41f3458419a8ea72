// CSfxDlg: the main dialog. It owns the widgets and the two worker threads;
// the passes call it through ISfxUi from those threads, and every such call
// is carried over to the dialog's thread (FLTK widgets belong to one thread).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "SfxPasses.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Input;
class Fl_Progress;
class CFileList;

class CSfxDlg : public ISfxUi {
public:
    CSfxDlg(std::string archivePath, CSfxState &state);
    ~CSfxDlg() override;

    // Shows the dialog, runs it until it closes; starts the listing pass
    // once it is shown and, with autoStart, the extraction right after it.
    void DoModal(bool autoStart);

    // ISfxUi, callable from any thread.
    void SetBusy(bool busy) override;
    void SetProgress(int percent) override;
    void SetStatus(const std::string &text) override;
    void ClearList() override;
    void AddRow(const std::string &storedName) override;
    bool AskYesNo(const std::string &text, const std::string &caption) override;
    void Warn(const std::string &text, const std::string &caption) override;
    EOverwriteAnswer AskOverwrite(const COverwriteInfo &info) override;
    std::optional<std::string> AskRename(const std::string &original) override;
    bool ConfirmTerminate() override;
    void ShellOpen(const std::string &path) override;

private:
    void Build();
    void StartListing();
    void OnListed();
    void OnStartExtract();
    void OnCancel();
    void OnBrowse();
    void RunOnUi(const std::function<void()> &work);
    // A test run (KVARN_SFX_AUTOSTART) reports what the widgets show.
    void TraceWidgets(const char *when);

    std::string m_archive;
    CSfxState &m_state;
    std::thread::id m_uiThread;
    std::thread m_listing;
    std::thread m_extraction;
    bool m_autoStart = false;
    bool m_trace = false;
    bool m_listingDone = false;
    std::atomic<int> m_lastPercent{-1};
    std::atomic<bool> m_workersDone[2] = {false, false};

    Fl_Double_Window *m_window = nullptr;
    Fl_Input *m_destination = nullptr;
    Fl_Button *m_browse = nullptr;
    CFileList *m_list = nullptr;
    Fl_Progress *m_progress = nullptr;
    Fl_Box *m_status = nullptr;
    Fl_Box *m_extractTo = nullptr;
    Fl_Button *m_start = nullptr;
    Fl_Button *m_cancel = nullptr;
    Fl_Button *m_about = nullptr;
};
