// The interface's hidden and show-texts flags for the whole run.
#include "interface/text_flags.h"

InterfaceTextFlags gInterfaceTextFlags;
