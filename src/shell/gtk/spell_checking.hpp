// Spell checking of the page's text fields, off in the engine unless asked for.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

// Turns spell checking on in the user's languages (from the locale) that have a
// dictionary; when none has, in Spanish; when Spanish has none either (hunspell-es is not
// installed), leaves it off. The Spanish dictionary holds 8 MiB of the UI process and
// takes 100-590 ms of its thread to load (measured), more than the whole start-up may
// cost: it loads only once a text field that wants spell checking takes the focus in
// view (or, without an input method, once view has loaded a page other than the shell's
// own), at the next idle moment. Writes the milestone "spelling ready"
// (TARVO_TRACE) once done.
void enable_spell_checking_on_first_field(WebKitWebContext* context, WebKitWebView* view);

}  // namespace tarvo::shell::gtk
