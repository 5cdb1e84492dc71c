// The setup program: a thin entry over the controller library.
#include "installer/entry.h"

int main() { return ferry::SetupMain(); }
