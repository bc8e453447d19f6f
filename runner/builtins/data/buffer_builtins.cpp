/*
 * Exposes in-memory byte buffers to game scripts: the handlers here turn a script's argument array
 * into calls on IBuffer objects kept in a table of numbered slots. A handler usually stores its
 * failure result first, looks up the buffer by the index in argument 0, then overwrites that
 * result with what the buffer call gives back. This order matters because error reports are
 * followed by a plain return, so the result must already hold something usable. Handlers that make
 * a new buffer return its slot index. InitBufferFunctions creates the buffer lock and then
 * registers the names, so it has to run before scripts use them.
 */
#include "runner/builtins/data/buffer_builtins.h"

#include <cstdint>

#include "runner/data/buffer.h"
#include "runner/data/buffer_async.h"
#include "runner/builtins/data/vertex_builder.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/surface.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

namespace {

// Most misuse by a script ends the game: these builtins report through the
// fatal error, after which they return with the result as it stands.

// The buffer named by argument 0; a fatal error and null when it names none.
IBuffer* BufferArg(RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    // Callers must still test for null, because control comes back here after the error is raised.
    if (buffer == nullptr) ZVError("Illegal Buffer Index %d", index);
    return buffer;
}

// The buffer named by argument 0, read without a type message: null unless
// the argument is a kind that names a number and its slot holds a buffer.
IBuffer* QuietBufferArg(RValue* args)
{
    // The kind is checked before Arg_GetInt32 runs, so an undefined value or an array yields null
    // instead of reaching the number conversion. This lets buffer_exists answer false for such
    // values.
    switch (RValue_Kind(&args[0])) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return Buffer_Get(Arg_GetInt32(args, 0));
    default: return nullptr;
    }
}

// A new buffer filled by `fill`, stored in a slot only when the filling
// worked; otherwise it is deleted and the load error raised with `name`.
template <typename Fill>
void StoreLoaded(RValue& result, const char* name, Fill fill)
{
    // The buffer starts with size 0 and the grow type, since the length of the loaded data is not
    // known beforehand. It belongs to this function until Buffer_SetSlot takes it, so each earlier
    // exit must delete it.
    auto* buffer = new Buffer_Standard(0, eBuffer_Grow, 1);
    if (!fill(buffer)) {
        delete buffer;
        ZVError("Cannot load buffer file %s", name != nullptr ? name : "");
        return;
    }
    // A slot is requested only after the fill has worked, so a failed load uses up no index.
    const int32_t index = Buffer_AllocIndex();
    // With no slot to be had, the buffer is dropped without a message and the result stays at the
    // -1 that both callers stored beforehand.
    if (index < 0) {
        delete buffer;
        return;
    }
    Buffer_SetSlot(index, buffer);
    SetReal(&result, index);
}

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const int32_t size = Arg_GetInt32(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    const int32_t alignment = Arg_GetInt32(args, 2);
    // Size 0 is refused even for growing buffers, so a script has to ask for at least 1 byte.
    if (size < 1) {
        ZVError("buffer_create: Illegal size %d", size);
        return;
    }
    // Both ends of the range are allowed: 1 and 1024 pass, 0 and 1025 do not. Powers of two are
    // not required here, so 3 passes as well.
    if (alignment < 1 || alignment > 1024) {
        ZVError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    SetReal(&result, Buffer_Create(size, type, alignment));
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    // An index without a buffer is ignored here, unlike in the handlers that go through BufferArg,
    // so deleting the same index twice raises no error.
    if (buffer == nullptr) return;
    // A buffer with a use count above zero is still held by something else; freeing it would leave
    // that holder with a dead pointer. The slot and the buffer stay as they were.
    if (buffer->m_UseCount > 0) {
        ZVError("Cannot delete buffer, it's in use by %d others", buffer->m_UseCount);
        return;
    }
    Buffer_Free(index);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    // The value goes on as a raw RValue, not converted here, because how it must be stored depends
    // on the type in argument 1. The script gets the return value of Write.
    if (IBuffer* buffer = BufferArg(args)) SetReal(&result, buffer->Write(Arg_GetInt32(args, 1), &args[2]));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    IBuffer* buffer = BufferArg(args);
    if (buffer == nullptr) return;
    // Zero from Read means success, and the value is then already in the result. Any other return
    // continues to the error handling below.
    if (buffer->Read(Arg_GetInt32(args, 1), &result) == 0) return;
    // On failure Read leaves its reason in the result: a real -3 marks a read beyond the buffer.
    // It has to be examined before the next line replaces it with 0. Other failures give 0 without
    // a message.
    const bool outside = RValue_Kind(&result) == VALUE_REAL && result.val == -3;
    SetReal(&result, 0);
    if (outside) ZVError("Attempting to read from outside the buffer, returning 0");
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args)) buffer->Poke(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The old value is released before it is overwritten, as whatever it held would otherwise be
    // lost. Undefined then remains the answer when there is no buffer.
    RValue_Release(&result);
    result = RValue_Undefined();
    if (IBuffer* buffer = BufferArg(args)) buffer->Peek(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &result);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    if (IBuffer* buffer = BufferArg(args)) SetReal(&result, buffer->Seek(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}

void F_BufferSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    // Passes 0 and -1 in the places where buffer_save_ext passes the script's own numbers. The
    // return value of Save is not used, so the script sees 0 either way.
    if (IBuffer* buffer = BufferArg(args)) buffer->Save(Arg_GetString(args, 1), 0, -1);
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args))
        buffer->Save(Arg_GetString(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* name = Arg_GetString(args, 0);
    // Load reports success as nonzero, which the lambda turns into the bool StoreLoaded expects.
    // The name serves both as the file to open and as the text of the error message.
    StoreLoaded(result, name, [name](IBuffer* b) { return b->Load(name, 0, -1, 0) != 0; });
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Loads into an existing buffer, so nothing is allocated and no index is returned. Argument 2
    // fills the last parameter of Load, where buffer_load passes 0.
    if (IBuffer* buffer = BufferArg(args)) buffer->Load(Arg_GetString(args, 1), 0, -1, Arg_GetInt32(args, 2));
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args))
        buffer->Load(Arg_GetString(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    // The destination is argument 3, after the two source numbers, and its own number follows as
    // argument 4. Source and destination are looked up separately so that the message can say
    // which index was wrong.
    const int32_t sourceIndex = Arg_GetInt32(args, 0);
    IBuffer* source = Buffer_Get(sourceIndex);
    if (source == nullptr) {
        ZVError("Illegal Source Buffer Index %d", sourceIndex);
        return;
    }
    const int32_t destinationIndex = Arg_GetInt32(args, 3);
    IBuffer* destination = Buffer_Get(destinationIndex);
    if (destination == nullptr) {
        ZVError("Illegal Destination Buffer Index %d", destinationIndex);
        return;
    }
    // Compares the objects found, so equal indexes are caught even when given as different kinds
    // of value, such as 2 and 2.0.
    if (source == destination) {
        ZVError("Source and Destination buffers can't be the same");
        return;
    }
    source->Copy(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), destination, Arg_GetInt32(args, 4));
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_Release(&result);
    result = RValue_Bool(QuietBufferArg(args) != nullptr);
}

void F_BufferGetType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    // Uses the quiet lookup, so a bad index gives -1 with no error. buffer_get_size and
    // buffer_tell use BufferArg and raise one.
    if (IBuffer* buffer = QuietBufferArg(args)) SetReal(&result, buffer->m_Type);
}

void F_BufferGetAlignment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    if (IBuffer* buffer = QuietBufferArg(args)) SetReal(&result, buffer->m_Alignment);
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Fill takes its arguments in another order than the script: a call with (b, 0, t, v, 16)
    // becomes Fill(0, 16, t, v, -1, true).
    if (IBuffer* buffer = BufferArg(args))
        buffer->Fill(Arg_GetInt32(args, 1), Arg_GetInt32(args, 4), Arg_GetInt32(args, 2), &args[3], -1, true);
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    if (IBuffer* buffer = BufferArg(args)) SetReal(&result, buffer->m_Size);
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    if (IBuffer* buffer = BufferArg(args)) SetReal(&result, buffer->m_Position);
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args)) buffer->Resize(Arg_GetInt32(args, 1));
}

void F_BufferMd5(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args)) buffer->MD5(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_BufferSha1(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args)) buffer->SHA1(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_BufferBase64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args))
        buffer->Base64Encode(&result, Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* text = Arg_GetString(args, 0);
    // The text takes the place of a file name, so a failed decode raises the same load error with
    // the encoded text in it.
    StoreLoaded(result, text, [text](IBuffer* b) { return b->Base64Decode(text, 0, -1); });
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* buffer = BufferArg(args)) buffer->Base64Decode(Arg_GetString(args, 1), Arg_GetInt32(args, 2), -1);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Argument 0 is a data type here, not a buffer index, so no lookup takes place.
    SetReal(&result, BufferTypeSize(Arg_GetInt32(args, 0)));
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The result is built by hand as a pointer value. It is set to null first, so a failed lookup
    // still leaves a well-formed value.
    RValue_Release(&result);
    result.kind = VALUE_PTR;
    result.ptr = nullptr;
    if (IBuffer* buffer = BufferArg(args)) result.ptr = buffer->GetData();
}

// The buffer and surface of the surface builtins; null after the fatal
// error of either.
IBuffer* SurfaceArgs(RValue* args, int32_t* surface)
{
    IBuffer* buffer = BufferArg(args);
    if (buffer == nullptr) return nullptr;
    *surface = Arg_GetInt32(args, 1);
    // The surface is tested only once the buffer is known to be good, so at most one error is
    // raised per call. The callers use the surface number only when the returned buffer is not
    // null.
    if (!Surface_Exists(*surface)) {
        ZVError("surface does not exist %d", *surface);
        return nullptr;
    }
    return buffer;
}

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t surface = -1;
    if (IBuffer* buffer = SurfaceArgs(args, &surface))
        Buffer_GetSurface(buffer, surface, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3), Arg_GetInt32(args, 4));
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t surface = -1;
    if (IBuffer* buffer = SurfaceArgs(args, &surface)) Buffer_SetSurface(buffer, surface, Arg_GetInt32(args, 3));
}

// A block that compression made becomes a fixed buffer that owns it.
void StoreBlock(RValue& result, void* block, int32_t length)
{
    // Takes over the block in each case: it is either freed here or handed to the new buffer. On
    // the early returns the result keeps the caller's -1.
    if (block == nullptr) return;
    if (length <= 0) {
        MemoryManager::Free(block);
        return;
    }
    SetReal(&result, Buffer_CreateFromMemory(block, length, true));
}

void F_BufferCompress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 0));
    if (buffer == nullptr) {
        // Reports through Error_Report instead of the ZVError in BufferArg, which is why the
        // lookup is written out here.
        Error_Report("Error in buffer_compress(): Illegal Buffer Index", false);
        return;
    }
    // Starting from 0 means that a block returned without a length is freed by StoreBlock, not
    // wrapped as a buffer of unknown size.
    int32_t length = 0;
    void* block = buffer->Compress(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &length);
    StoreBlock(result, block, length);
}

void F_BufferDecompress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 0));
    if (buffer == nullptr) {
        Error_Report("Error in buffer_compress(): Illegal Buffer Index", false);
        return;
    }
    int32_t length = 0;
    // Decompress receives no range from the script, only somewhere to put the output length. The
    // source buffer stays in its slot and the output gets a new index.
    void* block = buffer->Decompress(&length);
    StoreBlock(result, block, length);
}

} // namespace

void InitBufferFunctions()
{
    // The lock is made before the first name is registered, so no buffer builtin can be reached
    // without it.
    Buffer_CreateLock();
    struct Entry {
        const char* name;
        TRoutine function;
        int32_t argumentCount;
    };
    // The handlers ignore the argument count they are given and index args directly, so each count
    // here must cover the highest index its handler reads. F_BufferCopy reads up to args[4] and
    // therefore needs 5.
    static constexpr Entry kEntries[] = {
        {"buffer_create", F_BufferCreate, 3},
        {"buffer_delete", F_BufferDelete, 1},
        {"buffer_write", F_BufferWrite, 3},
        {"buffer_read", F_BufferRead, 2},
        {"buffer_poke", F_BufferPoke, 4},
        {"buffer_peek", F_BufferPeek, 3},
        {"buffer_seek", F_BufferSeek, 3},
        {"buffer_save", F_BufferSave, 2},
        {"buffer_save_ext", F_BufferSaveExt, 4},
        {"buffer_load", F_BufferLoad, 1},
        {"buffer_load_ext", F_BufferLoadExt, 3},
        {"buffer_load_partial", F_BufferLoadPartial, 5},
        {"buffer_save_async", F_BufferSaveAsync, 4},
        {"buffer_load_async", F_BufferLoadAsync, 4},
        {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
        {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
        {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
        {"buffer_copy", F_BufferCopy, 5},
        {"buffer_exists", F_BufferExists, 1},
        {"buffer_get_type", F_BufferGetType, 1},
        {"buffer_get_alignment", F_BufferGetAlignment, 1},
        {"buffer_fill", F_BufferFill, 5},
        {"buffer_get_size", F_BufferGetSize, 1},
        {"buffer_tell", F_BufferTell, 1},
        {"buffer_resize", F_BufferResize, 2},
        {"buffer_md5", F_BufferMd5, 3},
        {"buffer_sha1", F_BufferSha1, 3},
        {"buffer_base64_encode", F_BufferBase64Encode, 3},
        {"buffer_base64_decode", F_BufferBase64Decode, 1},
        {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
        {"buffer_sizeof", F_BufferSizeof, 1},
        {"buffer_get_address", F_BufferGetAddress, 1},
        {"buffer_get_surface", F_BufferGetSurface, 5},
        {"buffer_set_surface", F_BufferSetSurface, 5},
        {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
        {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
        {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
        {"buffer_compress", F_BufferCompress, 3},
        {"buffer_decompress", F_BufferDecompress, 1},
    };
    for (const Entry& e : kEntries) Code_Function_Add(e.name, e.function, e.argumentCount, false);
}
