// The routines behind the service menus of the test-set mode. Each takes the
// row chosen in its menu. They return at once until the memory, custom and trim
// data screens are built; the menus already lead here with the chosen row.
#include "testset/zambro.h"

namespace kr7q {

void Zambro::exec_mem_prog(int) {}
void Zambro::exec_mem_view(int) {}
void Zambro::exec_F5_prog(int) {}
void Zambro::exec_F5_view(int) {}
void Zambro::exec_tdat_view(int) {}
void Zambro::exec_tdat_prog1(int) {}
void Zambro::exec_tdat_prog2(int) {}
void Zambro::exec_tdat_prog3(int) {}
void Zambro::exec_tdat_prog4(int) {}
void Zambro::exec_tdat_prog5(int) {}
void Zambro::exec_tdat_prog6(int) {}
void Zambro::exec_tdat_prog7(int) {}
void Zambro::exec_tdat_prog8(int) {}
void Zambro::exec_tdat_prog9(int) {}
void Zambro::exec_tdat_prog10(int) {}
void Zambro::exec_tdat_group(int) {}

}  // namespace kr7q
