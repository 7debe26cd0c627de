// base/ calling into text/ through a declaration of its own: its layer link must refuse it.
void DecodeEntities(char* text);

void PlantedUpwardCall(char* text) { DecodeEntities(text); }
