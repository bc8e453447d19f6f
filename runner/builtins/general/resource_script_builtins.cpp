// The script, timeline and object builtins: thin layers over the script
// table, the timeline table and the object table, and script_execute, which
// runs a script chosen at run time.

#include <cstdint>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/js_function.h"
#include "runner/objects/object_base.h"
#include "runner/objects/objects.h"
#include "runner/world/timelines.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/builtins/general/resource_builtins.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/interpreter/scripts.h"

using builtin::SetReal;

namespace {

// Makes the string from a C string and writes result directly. Callers with a missing name choose
// their own placeholder before they get here.
void SetText(RValue& result, const char* text) { ZVCreateString(&result, text); }

// script_execute passes at most this many arguments on to the script.
constexpr int32_t kScriptExecuteArguments = 15;

// A function object runs through the object runtime's call, with self as
// this (a bound function's own this wins).
void CallMethod(RValue& result, CInstance* self, const CScriptRef* method, int argc, RValue* args)
{
    // The call writes to a local, so result keeps its old value until the method has finished.
    // That old value is then released and result takes over local's value by plain assignment,
    // which is why local is not released here.
    RValue local = RValue_Undefined();
    JS_CallFunctionObject(reinterpret_cast<ZVObjectBase*>(self), &local, const_cast<CScriptRef*>(method), argc, args);
    RValue_Release(&result);
    result = local;
}

// Resolves the first argument to an object, or null when there is none. It reports nothing, so
// each caller decides what a missing object means: silence for the setters, a default value for
// the queries.
CObject* ObjectArg(RValue* args) { return Object_Lookup(Arg_GetInt32(args, 0)); }

// A flag bit of an existing object := the second argument.
void SetObjectFlag(RValue* args, uint32_t bit)
{
    // A missing object ends the call before the second argument is read. The set and clear
    // branches touch only the given bit, so the other flags in m_Flags keep their state.
    CObject* object = ObjectArg(args);
    if (object == nullptr) return;
    if (Arg_GetBool(args, 1)) object->m_Flags |= bit;
    else object->m_Flags &= ~bit;
}

// Gives 1 only when the object exists and the bit is set. A missing object therefore reads as 0,
// the same as a clear flag, and not as the -1 that the number queries below use.
void GetObjectFlag(RValue& result, RValue* args, uint32_t bit)
{
    const CObject* object = ObjectArg(args);
    SetReal(&result, object != nullptr && (object->m_Flags & bit) != 0 ? 1.0 : 0.0);
}

} // namespace

// --- scripts ------------------------------------------------------------------

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Existence means that the script table has data at this index, the same test that
    // script_execute makes before it runs a numbered script.
    SetReal(&result, Script_Data(Arg_GetInt32(args, 0)) != nullptr ? 1.0 : 0.0);
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, Script_GetName(Arg_GetInt32(args, 0)));
}

void F_ScriptGetText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The text comes back in a buffer that this function must free. The result string is made
    // first and the buffer freed after it, so these steps cannot change places.
    char* text = CScript::GetText(Script_Data(Arg_GetInt32(args, 0)));
    SetText(result, text != nullptr ? text : "");
    MemoryManager::Free(text);
}

// Runs a script in one of two ways: a function object goes to CallMethod with its arguments
// uncopied, and anything else is read as a script index and run on copies of the arguments. Both
// ways drop the first argument, which only names the script.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // A call without even the script names no script.
    if (argc < 1) return Error_Report("Trying to execute non-existing script.", false);
    // The tests build on each other: the value must be an object before pObj is read, and pObj
    // must be non-null before its kind is read. An object of another kind falls through and is
    // treated as a number below.
    if (g_ScriptObjectsEnabled && RValue_Kind(&args[0]) == VALUE_OBJECT && args[0].pObj != nullptr &&
        args[0].pObj->m_kind == OBJECT_KIND_SCRIPTREF)
        return CallMethod(result, self, static_cast<const CScriptRef*>(args[0].pObj), argc - 1, args + 1);

    // A bad index is reported before any argument is copied, so there is nothing to release on
    // this way out. The result is left unwritten.
    const int32_t script = Arg_GetInt32(args, 0);
    if (Script_Data(script) == nullptr) return Error_Report("Trying to execute non-existing script.", false);

    // The slots live on this stack frame, so they are valid only during Script_Perform. The count
    // is capped before the loop: a call with 20 arguments has 19 after the script, which becomes
    // 15, and the last 4 are dropped without a report. A call with just the script gives 0 and the
    // loop does not run.
    RValue copies[kScriptExecuteArguments + 1];
    int32_t count = argc - 1;
    if (count > kScriptExecuteArguments) count = kScriptExecuteArguments;
    for (int32_t i = 0; i < count; ++i) {
        // The slot holds a proper undefined value before anything is copied onto it. Source and
        // target are one apart because args[0] is the script: copies[0] comes from args[1].
        copies[i] = RValue_Undefined();
        RValue_Copy(&copies[i], &args[i + 1]);
    }
    // The script runs with its own argument count; the caller's comes back
    // afterwards. The script releases the copies it is given.
    RValue local = RValue_Undefined();
    // The script's return value lands in local, which starts as undefined, so a script that
    // returns nothing still leaves a valid value to copy out.
    Script_Perform(script, self, other, count, &local, copies);
    // An error raised while the script ran is passed on with the text of the last error. ErrorLast
    // may be null, and so may its text, so both are checked. The function then goes on and still
    // hands over the result.
    if (ErrorFlag) {
        const char* text = ErrorLast != nullptr ? ErrorLast->m_thing : nullptr;
        Error_Report(text != nullptr ? text : "", false);
    }
    // Result gets its own copy and local is released afterwards. The release has to come last,
    // since it gives up the value that is being copied.
    RValue_Copy(&result, &local);
    RValue_Release(&local);
}

// --- timelines ----------------------------------------------------------------

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Uses the same table lookup as the other timeline builtins, so an index that gives 1 here is
    // one they will act on.
    SetReal(&result, TimeLine_Data(Arg_GetInt32(args, 0)) != nullptr ? 1.0 : 0.0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, TimeLine_GetName(Arg_GetInt32(args, 0)));
}

// Takes no arguments; what TimeLine_Add returns goes straight back to the caller.
void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(&result, TimeLine_Add()); }

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The index is checked first because the delete itself gives nothing back to test. A missing
    // timeline is reported and leaves result unwritten; 1 is written only after a delete.
    const int32_t index = Arg_GetInt32(args, 0);
    if (TimeLine_Data(index) == nullptr) return Error_Report("Trying to delete non-existing timeline.", false);
    // The table deletes the timeline with its name and moves every later
    // timeline and name down together.
    TimeLine_Delete(index);
    SetReal(&result, 1.0);
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The second argument is the step whose moment is cleared. It is read only when the timeline
    // exists, and a missing timeline is passed over without a report.
    CTimeLine* timeline = TimeLine_Data(Arg_GetInt32(args, 0));
    if (timeline != nullptr) timeline->ClearMoment(Arg_GetInt32(args, 1));
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Empties the timeline but does not remove it from the table, so its index stays in use.
    // Compare timeline_delete, which takes the entry away.
    CTimeLine* timeline = TimeLine_Data(Arg_GetInt32(args, 0));
    if (timeline != nullptr) timeline->Clear();
}

void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Kept so that calls to the old builtin still run: it writes a console line, ignores its
    // arguments and changes no timeline.
    DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CTimeLine* timeline = TimeLine_Data(Arg_GetInt32(args, 0));
    if (timeline == nullptr) return;
    // Both numbers are read before the timeline is changed. The script index is stored as given,
    // with no check here that such a script exists.
    const int32_t step = Arg_GetInt32(args, 1);
    const int32_t script = Arg_GetInt32(args, 2);
    // A moment already at the step takes the script as its action.
    timeline->ClearMoment(step);
    timeline->AddScript(step, script);
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // An empty timeline gives 0 and a missing one -1, so the two can be told apart.
    const CTimeLine* timeline = TimeLine_Data(Arg_GetInt32(args, 0));
    SetReal(&result, timeline != nullptr ? timeline->Count() : -1.0);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CTimeLine* timeline = TimeLine_Data(Arg_GetInt32(args, 0));
    if (timeline == nullptr) return SetReal(&result, -1.0);
    // Takes the step of the last entry, so the answer is the highest step only while the timeline
    // keeps its moments in ascending order. With moments at 10, 30 and 60, Count is 3 and Step(2)
    // gives 60. The count test keeps Step(-1) from being asked for on an empty timeline, which
    // gives 0, as does one whose only moment is at step 0.
    SetReal(&result, timeline->Count() > 0 ? timeline->Step(timeline->Count() - 1) : 0.0);
}

// --- objects ------------------------------------------------------------------

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, ObjectArg(args) != nullptr ? 1.0 : 0.0);
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The placeholder covers two cases, no such object and an object without a name, so it does
    // not prove that the object is missing.
    const CObject* object = ObjectArg(args);
    SetText(result, object != nullptr && object->m_pName != nullptr ? object->m_pName : "<undefined>");
}

void F_ObjectGetSprite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CObject* object = ObjectArg(args);
    SetReal(&result, object != nullptr ? object->m_SpriteIndex : -1.0);
}

void F_ObjectGetSolid(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetObjectFlag(result, args, OBJECT_SOLID);
}

void F_ObjectGetVisible(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetObjectFlag(result, args, OBJECT_VISIBLE);
}

void F_ObjectGetPersistent(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetObjectFlag(result, args, OBJECT_PERSISTENT);
}

void F_ObjectGetDepth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A missing object gives -1, which is also a depth an object can really have. A caller that
    // must know the difference has to ask object_exists first.
    const CObject* object = ObjectArg(args);
    SetReal(&result, object != nullptr ? object->m_Depth : -1.0);
}

void F_ObjectGetMask(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CObject* object = ObjectArg(args);
    SetReal(&result, object != nullptr ? object->m_MaskIndex : -1.0);
}

void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // An object without a parent stores -1 after object_set_parent, so a top-level object and a
    // missing one give the same answer.
    const CObject* object = ObjectArg(args);
    SetReal(&result, object != nullptr ? object->m_ParentIndex : -1.0);
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Physics use is a field of its own and not a bit of m_Flags, so this query does not go
    // through GetObjectFlag.
    const CObject* object = ObjectArg(args);
    SetReal(&result, object != nullptr && object->m_UsesPhysics ? 1.0 : 0.0);
}

void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Climbs from the object to its parents and compares each stored parent index with the wanted
    // one. With 5 under 3 and 3 under 1, asking for (5, 1) sees 3, moves to object 3, sees 1 and
    // gives 1. An object is not its own ancestor, since the comparison starts at its parent.
    const CObject* object = ObjectArg(args);
    const int32_t parent = Arg_GetInt32(args, 1);
    // The parent relation has no cycles (object_set_parent keeps it so); the
    // bound only guards against damaged game data.
    for (int32_t steps = g_ObjectCount + 1; object != nullptr && object->m_ParentIndex >= 0 && steps > 0; --steps) {
        // The index is compared before the parent is looked up, so a deleted parent whose index
        // the child still holds counts as an ancestor. The climb ends there, because the lookup
        // then gives null.
        if (object->m_ParentIndex == parent) return SetReal(&result, 1.0);
        object = Object_Lookup(object->m_ParentIndex);
    }
    SetReal(&result, 0.0);
}

void F_ObjectSetSprite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the object's own field is written. The sprite index is stored without a check, and
    // instances are not visited here.
    CObject* object = ObjectArg(args);
    if (object != nullptr) object->m_SpriteIndex = Arg_GetInt32(args, 1);
}

void F_ObjectSetSolid(RValue&, CInstance*, CInstance*, int, RValue* args) { SetObjectFlag(args, OBJECT_SOLID); }
void F_ObjectSetVisible(RValue&, CInstance*, CInstance*, int, RValue* args) { SetObjectFlag(args, OBJECT_VISIBLE); }

void F_ObjectSetPersistent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetObjectFlag(args, OBJECT_PERSISTENT);
}

void F_ObjectSetCollisions(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The collision bit is written the same way as the solid, visible and persistent bits.
    SetObjectFlag(args, OBJECT_COLLISIONS_ON);
}

void F_ObjectSetDepth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The depth is read as a 32-bit integer, so an object's depth set this way is a whole number.
    CObject* object = ObjectArg(args);
    if (object != nullptr) object->m_Depth = Arg_GetInt32(args, 1);
}

void F_ObjectSetMask(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CObject* object = ObjectArg(args);
    if (object != nullptr) object->m_MaskIndex = Arg_GetInt32(args, 1);
}

void F_ObjectSetParent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Setting an object as its own parent, or naming a missing object, ends the call quietly. A
    // missing parent or a cycle is reported. Nothing is written until those checks have passed, so
    // a refused call leaves the old parent in place.
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t parentIndex = Arg_GetInt32(args, 1);
    CObject* object = Object_Lookup(index);
    if (index == parentIndex || object == nullptr) return;
    if (parentIndex < 0) {
        // Any negative index means no parent and is stored as -1: a call with -100 leaves -1 in
        // the field. Index and pointer are cleared together.
        object->m_ParentIndex = -1;
        object->m_pParent = nullptr;
        return ObjectLists_Rebuild();
    }
    CObject* parent = Object_Lookup(parentIndex);
    if (parent == nullptr) return Error_Report("Setting a non-existing parent.", false);
    // The new parent must not already sit below the object. If 1 has parent 2, giving 2 the parent
    // 1 finds that 1 descends from 2 and is refused. F_ObjectIsAncestor and other climbs up the
    // chain rely on this.
    if (parent->IsDescendantOf(index)) return Error_Report("Creating a cycle in the parent relation.", false);
    object->m_ParentIndex = parentIndex;
    // m_ParentIndex and m_pParent describe the same parent and must change together, and the
    // dispatch lists are rebuilt only once both are in place.
    object->m_pParent = parent;
    ObjectLists_Rebuild();
}

void F_ObjectAdd(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(&result, Object_Add()); }

void F_ObjectDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Object_Delete tells by its return value whether there was an object, so no lookup is made
    // beforehand. On failure result stays unwritten and nothing is rebuilt.
    if (!Object_Delete(Arg_GetInt32(args, 0))) return Error_Report("Trying to delete non-existing object.", false);
    // Children of the deleted object keep its index as their parent but
    // must not keep a pointer to it; the dispatch lists lose it too.
    Object_LinkParents();
    // The rebuild follows the relinking, so that the lists are made from parent pointers that no
    // longer lead to the deleted object.
    ObjectLists_Rebuild();
    SetReal(&result, 1.0);
}

void F_ObjectEventClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The second and third arguments pick the event that is looked up. Without a handler there the
    // call does nothing, not even the rebuild.
    const CObject* object = ObjectArg(args);
    if (object == nullptr) return;
    // The handler stays: it may be the very code that is running this call.
    // Only the dispatch lists are brought up to date.
    if (object->GetEvent(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)) != nullptr) ObjectLists_Rebuild();
}

void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    DebugConsole->Output("object_event_add :: deprecated function\n");
}
