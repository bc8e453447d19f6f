// The path builtins: queries, settings, whole-path operations, point edits
// and transforms. Every change leaves the path recomputed, so that followers
// and the queries see it at once.

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/builtins/general/resource_builtins.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/assets/path.h"

using builtin::SetReal;

namespace {

// Gives null when argument 0 names no path. Each caller tests for that before it touches the path,
// and picks its own answer for the missing case.
CPath* PathArg(RValue* args) { return Path_Get(Arg_GetInt32(args, 0)); }

// Answers point queries whose point index is out of range.
constexpr PathPoint kFallbackPoint{0.0f, 0.0f, 1.0f};

// The path must not be null, since Count() is called on it. With 3 points the valid indices are 0
// to 2; index 3 or -1 gives the fallback, so x and y read 0 and the speed reads 1.
const PathPoint& PointOf(const CPath* path, int32_t n)
{
    return n >= 0 && n < path->Count() ? path->Point(n) : kFallbackPoint;
}

// A position query: -1 for a missing path, else x, y or speed at the
// fraction of the length.
template <int Which>
void PositionQuery(RValue& result, RValue* args)
{
    const CPath* path = PathArg(args);
    if (path == nullptr) return SetReal(&result, -1.0);
    // GetPosition fills all three values in the order x, y, speed, and Which picks one of them at
    // compile time. The numbers 0, 1 and 2 in the three wrappers below must stay in step with this
    // order.
    float at[3];
    path->GetPosition(Arg_GetFloat(args, 1), &at[0], &at[1], &at[2]);
    SetReal(&result, at[Which]);
}

} // namespace

void F_PathExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, PathArg(args) != nullptr ? 1.0 : 0.0);
}

void F_PathGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Path_GetName(Arg_GetInt32(args, 0));
    // A missing name becomes readable text here, so the script gets a string in either case.
    ZVCreateString(&result, name != nullptr ? name : "<undefined>");
}

void F_PathGetLength(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    // -1 marks a missing path, which keeps it apart from an existing path of length 0.
    SetReal(&result, path != nullptr ? path->Length() : -1.0);
}

void F_PathGetTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    if (path == nullptr) return SetReal(&result, -1.0);
    // The answer is argument 1 times the path's Time(): with Time() at 30, an argument of 2 gives
    // 60. The argument is not clamped first.
    SetReal(&result, Arg_GetFloat(args, 1) * path->Time());
}

void F_PathGetKind(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    SetReal(&result, path != nullptr ? path->m_kind : -1.0);
}

void F_PathGetClosed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    // Unlike the neighbouring queries, a missing path answers 0 here, the same as an open path. A
    // script that must tell the two apart has to ask F_PathExists.
    SetReal(&result, path != nullptr && path->m_closed ? 1.0 : 0.0);
}

void F_PathGetPrecision(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    SetReal(&result, path != nullptr ? path->m_precision : -1.0);
}

void F_PathGetNumber(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    SetReal(&result, path != nullptr ? path->Count() : -1.0);
}

void F_PathGetPointX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    // Two different failures give two different answers: a missing path gives -1, while a bad
    // point index on an existing path gives the fallback's 0.
    SetReal(&result, path != nullptr ? PointOf(path, Arg_GetInt32(args, 1)).x : -1.0);
}

void F_PathGetPointY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    SetReal(&result, path != nullptr ? PointOf(path, Arg_GetInt32(args, 1)).y : -1.0);
}

void F_PathGetPointSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CPath* path = PathArg(args);
    // For a bad point index the speed is 1, not 0 as for the coordinates, because the fallback
    // point carries speed 1.
    SetReal(&result, path != nullptr ? PointOf(path, Arg_GetInt32(args, 1)).speed : -1.0);
}

void F_PathGetX(RValue& result, CInstance*, CInstance*, int, RValue* args) { PositionQuery<0>(result, args); }
void F_PathGetY(RValue& result, CInstance*, CInstance*, int, RValue* args) { PositionQuery<1>(result, args); }
void F_PathGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args) { PositionQuery<2>(result, args); }

void F_PathSetKind(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path == nullptr) return;
    const int32_t kind = Arg_GetInt32(args, 1);
    // Just two kinds are stored: 1 stays 1, and any other number, such as 2 or -1, becomes 0.
    path->m_kind = kind == 1 ? 1 : 0;
    // The setters write the field directly, so they must call Changed() themselves. Without it the
    // queries would go on answering from data computed under the old setting.
    path->Changed();
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path == nullptr) return;
    path->m_closed = Arg_GetBool(args, 1);
    path->Changed();
}

void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path == nullptr) return;
    const int32_t precision = Arg_GetInt32(args, 1);
    // Clamps to 0..8, so -3 is stored as 0 and 12 as 8. F_PathGetPrecision then reads back the
    // clamped number, not the one that was passed.
    path->m_precision = precision < 0 ? 0 : precision > 8 ? 8 : precision;
    path->Changed();
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(&result, Path_Add()); }

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // The test comes before the copy so that a missing source is reported by name of the
    // operation. On that way out result is left unwritten.
    if (Path_Get(index) == nullptr) {
        Error_Report("Trying to duplicate non-existing path.", false);
        return;
    }
    SetReal(&result, Path_Duplicate(index));
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The target comes first and the source second, the same order that F_PathAppend uses.
    const int32_t target = Arg_GetInt32(args, 0);
    const int32_t source = Arg_GetInt32(args, 1);
    // A path given itself has had its own report from the table.
    if (!Path_Assign(target, source) && target != source) Error_Report("Error assigning a path.", false);
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* target = Path_Get(Arg_GetInt32(args, 0));
    // The target is tested before the source is looked up, so when both are missing only this
    // message is reported. Nothing is appended unless both exist.
    if (target == nullptr) return Error_Report("Appending to non-existing path.", false);
    const CPath* source = Path_Get(Arg_GetInt32(args, 1));
    if (source == nullptr) return Error_Report("Appending a non-existing path.", false);
    target->Append(source);
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    if (Path_Get(index) == nullptr) {
        Error_Report("Trying to delete non-existing path.", false);
        return;
    }
    // The answer is 1 or 0 by the table's own verdict. A path that was missing to begin with has
    // already left above with a report and no answer.
    SetReal(&result, Path_Delete(index) ? 1.0 : 0.0);
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path == nullptr) return;
    // Inserting at Count() puts the point after the last one: a path of 3 points gets it at index
    // 3. No Changed() follows here or in the later edits, so the CPath methods must leave the path
    // recomputed themselves.
    path->InsertPoint(path->Count(), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path == nullptr) return;
    // The index goes to InsertPoint as given, and the three floats shift up by one argument
    // compared with F_PathAddPoint.
    path->InsertPoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}

void F_PathChangePoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path == nullptr) return;
    path->ChangePoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    // A missing path is ignored without a report here and in the edits and transforms that follow,
    // unlike in duplicate, append and delete.
    if (path != nullptr) path->DeletePoint(Arg_GetInt32(args, 1));
}

void F_PathClearPoints(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path != nullptr) path->Clear();
}

void F_PathReverse(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path != nullptr) path->Reverse();
}

void F_PathMirror(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path != nullptr) path->Mirror();
}

void F_PathFlip(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path != nullptr) path->Flip();
}

void F_PathRotate(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path != nullptr) path->Rotate(Arg_GetFloat(args, 1));
}

void F_PathRescale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    // The two factors are separate, one for each axis argument, so a path can be stretched in one
    // direction alone.
    if (path != nullptr) path->Scale(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

void F_PathShift(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = PathArg(args);
    if (path != nullptr) path->Shift(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
