#include "capture/anonymise.h"

void Anonymise(HostCapture* capture) { capture->anonymised = true; }
