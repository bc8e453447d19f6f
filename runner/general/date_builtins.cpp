#include "runner/general/date_builtins.h"

// interim: replaced by the general builtins' date functions.
void F_Date_NotYetBuilt(RValue&, CInstance*, CInstance*, int, RValue*) {}
