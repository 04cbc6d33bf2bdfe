// A fixture: an engine source that includes the preview.
#include "preview.h"
