// What a plug-in format's wrapper needs to hear from each editor: that the
// editor has come to lie in a host's window, that it goes (the first step of
// its teardown) and that its teardown has ended (the last). The VST3
// wrapper of the plug-ins installs these; elsewhere (the standalone app, the
// tests) nothing is installed and the calls do nothing. Message thread.
#pragma once

class EditorWindowHooks
{
public:
    using Call = void (*) (const void* editor);

    static void install (Call inHostWindow, Call gone, Call tornDown) noexcept;

    static void editorInHostWindow (const void* editor);
    static void editorGone (const void* editor);
    static void editorTornDown (const void* editor);

private:
    static Call& inHostWindowCall() noexcept;
    static Call& goneCall() noexcept;
    static Call& tornDownCall() noexcept;
};
