// What a plug-in format's wrapper needs to hear from each editor: that the
// editor has come to lie in a host's window, and that it goes (the first step
// of its teardown). The VST3 wrapper of the plug-ins installs these;
// elsewhere (the standalone app, the tests) nothing is installed and the
// calls do nothing. Message thread.
#pragma once

class EditorWindowHooks
{
public:
    using Call = void (*) (const void* editor);

    static void install (Call inHostWindow, Call gone) noexcept;

    static void editorInHostWindow (const void* editor);
    static void editorGone (const void* editor);

private:
    static Call& inHostWindowCall() noexcept;
    static Call& goneCall() noexcept;
};
