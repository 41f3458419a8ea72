// The message-box and message-pump hooks.
#include "platform/win32/Win32Hooks.h"

#include <gtest/gtest.h>

#include <thread>

using namespace win32;

// The hook is shared by the whole program, so it is taken out for this test and put back at the
// end. The answer depends on the button set alone: icon bits combined into the flags must not
// change it, as in MB_YESNO | MB_ICONWARNING, which still gives IDNO.
TEST(Win32Hooks, WithoutAHookTheNegativeChoiceIsAnswered) {
    const TMessageBoxHook saved = SetMessageBoxHook(nullptr);
    const struct {
        std::uint32_t flags;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING, IDNO},
        {MB_RETRYCANCEL | MB_ICONERROR, IDCANCEL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MessageBox("text", "caption", c.flags), c.answer) << c.flags;
    SetMessageBoxHook(saved);
}

TEST(Win32Hooks, HooksReceiveTheCallAndAreReturnedWhenReplaced) {
    std::string seen;
    // Captures a local by reference, so it must be uninstalled before the test returns.
    auto hook = [&](const std::string &text, const std::string &caption, std::uint32_t flags) {
        seen = text + "|" + caption + "|" + std::to_string(flags);
        return IDRETRY;
    };
    const TMessageBoxHook saved = SetMessageBoxHook(hook);
    EXPECT_EQ(
        MessageBox("A:\\ is not accessible.", ApplicationTitle(), MB_RETRYCANCEL | MB_ICONERROR),
        IDRETRY);
    // 21 is MB_RETRYCANCEL (5) plus MB_ICONERROR (16).
    EXPECT_EQ(seen, "A:\\ is not accessible.|SorvaneZIP|21");
    // The replaced hook comes back as a callable object that still works after its removal.
    const TMessageBoxHook previous = SetMessageBoxHook(saved);
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous("t", "c", 0), IDRETRY);

    int pumped = 0;
    const TProcessMessagesHook savedPump = SetProcessMessagesHook([&] { ++pumped; });
    ProcessMessages();
    ProcessMessages();
    EXPECT_EQ(pumped, 2);
    SetProcessMessagesHook(savedPump);
    ProcessMessages(); // no hook: nothing happens
    EXPECT_EQ(pumped, 2);
}

TEST(Win32Hooks, HooksMayBeReplacedFromAHookAndFromAnotherThread) {
    // A hook that replaces itself runs without the lock held (no deadlock).
    SetMessageBoxHook([](const std::string &, const std::string &, std::uint32_t) {
        SetMessageBoxHook(
            [](const std::string &, const std::string &, std::uint32_t) { return IDNO; });
        return IDYES;
    });
    // The running hook finishes with its own answer; the replacement takes effect from the next
    // call.
    EXPECT_EQ(MessageBox("q", "c", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox("q", "c", MB_YESNO), IDNO);

    // A test thread swapping hooks while the engine's thread asks.
    std::thread setter([] {
        for (int i = 0; i < 2000; ++i)
            SetMessageBoxHook([i](const std::string &, const std::string &, std::uint32_t) {
                return i % 2 ? IDYES : IDNO;
            });
    });
    // The hook installed before the race answers IDNO and the swapped ones IDYES or IDNO, so a
    // third value would mean a torn or half-replaced hook.
    int odd = 0;
    for (int i = 0; i < 2000; ++i) {
        const int a = MessageBox("q", "c", MB_YESNO);
        if (a != IDYES && a != IDNO)
            ++odd;
    }
    // Joining first keeps the thread from installing another hook after the reset below.
    setter.join();
    EXPECT_EQ(odd, 0);
    SetMessageBoxHook(nullptr);
}

TEST(Win32Hooks, ApplicationTitle) {
    EXPECT_EQ(ApplicationTitle(), "SorvaneZIP");
    SetApplicationTitle("Kvarn test");
    EXPECT_EQ(ApplicationTitle(), "Kvarn test");
    // The title is shared too, and the hook test above expects the default one.
    SetApplicationTitle("SorvaneZIP");
}
