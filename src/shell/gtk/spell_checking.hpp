// Spell checking of the page's text fields, off in the engine unless asked for.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

// Turns spell checking on in the user's languages (from the locale) that have a
// dictionary; when none has, in Spanish; when Spanish has none either (hunspell-es is not
// installed), leaves it off. Loading a dictionary holds the UI thread 100-300 ms (the
// Spanish one, measured), longer than the whole start-up may cost: it waits until view
// has finished loading its first page other than the shell's own, then for an idle moment.
// Writes the milestone "spelling ready" (TARVO_TRACE) once done.
void enable_spell_checking_after_first_page(WebKitWebContext* context, WebKitWebView* view);

}  // namespace tarvo::shell::gtk
