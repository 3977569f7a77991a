#include "ui/texts/texts.h"

// Slot order in every row: en, es, (reserved), fr, de, it, (reserved x3).
// clang-format off
const std::array<TextRow, DISPLAY_TEXT_COUNT> display_texts = {{
    /* 0 */ text_row("Tank not answering", "El depósito no responde", "Le réservoir ne répond pas", "Tank antwortet nicht", "Il serbatoio non risponde"),
}};
// clang-format on
