// Spell checking of the page's text fields, off in the engine unless asked for.
#pragma once

#include <webkit2/webkit2.h>

namespace tarvo::shell::gtk {

// Turns spell checking on in the user's languages (from the locale) that have a
// dictionary; when none has, in Spanish; when Spanish has none either (hunspell-es is not
// installed), leaves it off.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace tarvo::shell::gtk
