#include "EditorPaneStubs.h"
