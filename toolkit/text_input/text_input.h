#pragma once

// Editable text: the controller and value (text, selection and input-method pre-edit, in UTF-16
// code units), input formatters, editing operations, undo history and the clipboard
// (text_editing.h); the field's box with caret and selection geometry (render_editable.h); the
// EditableText widget that types, edits by the focus module's text-editing intents, selects by
// pointer and takes input-method composition (editable_text.h); and TextField, the field in a
// labelled, bordered frame (text_field.h).

#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_field.h"
