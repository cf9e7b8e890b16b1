/*
 * Declares constants, plain structures and a few small helpers, and holds no state. A property tag
 * combines an id with a type, and that type tells which member of PropValueUnion is valid in an
 * SPropValue. Values are gathered into rows and rows into row sets, while restrictions reuse
 * SPropValue for the value to compare with. Several structures end in an array declared with one
 * element and are allocated longer, so their count field, not sizeof, gives the real length.
 */
#pragma once
// The published MAPI data types, property tags, flags and results that our
// mail-store layer serves and its callers use. Values are MAPI's own; the
// layer behind them keeps its mail in Maildir++ folders (see MailServer.h).
//
// Strings of PT_STRING8 properties are in the ANSI code page (UTF-8 here),
// PT_UNICODE strings are UTF-16.

#include <cstdint>

#include "platform/win32/WinTypes.h"

typedef GUID IID;
typedef const IID& REFIID;
// The pointer form can be null, for calls where the interface is optional; REFIID cannot.
typedef const IID* LPCIID;
typedef GUID CLSID;
typedef const CLSID& REFCLSID;

// Results.
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102u);
constexpr HRESULT MAPI_E_BAD_CHARWIDTH = static_cast<HRESULT>(0x80040103u);
constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010Fu);
// Has the same value as E_ACCESSDENIED, so the two cannot be told apart and cannot both be cases
// of one switch.
constexpr HRESULT MAPI_E_NO_ACCESS = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = E_NOINTERFACE;
constexpr HRESULT MAPI_E_INVALID_ENTRYID = static_cast<HRESULT>(0x80040107u);
constexpr HRESULT MAPI_E_CORRUPT_DATA = static_cast<HRESULT>(0x8004011Bu);
constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605u);
constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = static_cast<HRESULT>(0x80040106u);
constexpr HRESULT MAPI_E_COLLISION = static_cast<HRESULT>(0x80040604u);
constexpr HRESULT MAPI_E_INVALID_OBJECT = static_cast<HRESULT>(0x80040108u);
constexpr HRESULT MAPI_E_DISK_ERROR = static_cast<HRESULT>(0x80040116u);
// The top bit is clear, so FAILED is false for it. Code that cares about partly failed calls has
// to compare with it or look for PT_ERROR values.
constexpr HRESULT MAPI_W_ERRORS_RETURNED = static_cast<HRESULT>(0x00040380u);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);

// Property types and tags.
constexpr ULONG PT_UNSPECIFIED = 0x0000;
constexpr ULONG PT_NULL = 0x0001;
constexpr ULONG PT_I2 = 0x0002;
constexpr ULONG PT_LONG = 0x0003;
constexpr ULONG PT_BOOLEAN = 0x000B;
constexpr ULONG PT_OBJECT = 0x000D;
constexpr ULONG PT_I8 = 0x0014;
// Marks a value that stands in for a property that could not be returned; the reason is in
// Value.err. HrGetOneProp turns such a value into a failed result.
constexpr ULONG PT_ERROR = 0x000A;
constexpr ULONG PT_STRING8 = 0x001E;
constexpr ULONG PT_UNICODE = 0x001F;
constexpr ULONG PT_SYSTIME = 0x0040;
constexpr ULONG PT_CLSID = 0x0048;
constexpr ULONG PT_BINARY = 0x0102;

// The low half of a tag is the type and the high half the id: PR_DISPLAY_NAME_W is 0x3001001F,
// with type 0x001F and id 0x3001.
constexpr ULONG PROP_TYPE(ULONG tag) { return tag & 0xFFFF; }
constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
// Neither argument is masked, so both must fit in 16 bits; a larger type would spill into the id.
constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return (id << 16) | type; }
// Keeps the id and swaps the type: 0x3001001F with PT_STRING8 becomes 0x3001001E.
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) { return (tag & 0xFFFF0000u) | type; }

// Takes the id before the type, the reverse of PROP_TAG. PR_ENTRYID, for example, becomes
// 0x0FFF0102. The macro is undefined after the list so that it does not reach the files that
// include this one.
#define MAPI_TAG(name, id, type) constexpr ULONG name = PROP_TAG(type, id)
MAPI_TAG(PR_ENTRYID, 0x0FFF, PT_BINARY);
MAPI_TAG(PR_RECORD_KEY, 0x0FF9, PT_BINARY);
MAPI_TAG(PR_STORE_ENTRYID, 0x0FFB, PT_BINARY);
MAPI_TAG(PR_OBJECT_TYPE, 0x0FFE, PT_LONG);
MAPI_TAG(PR_PARENT_ENTRYID, 0x0E09, PT_BINARY);
MAPI_TAG(PR_DISPLAY_NAME_A, 0x3001, PT_STRING8);
// The _A and _W forms of a property share an id and differ in type, so comparing whole tags treats
// them as different properties. Compare PROP_ID to accept both.
MAPI_TAG(PR_DISPLAY_NAME_W, 0x3001, PT_UNICODE);
MAPI_TAG(PR_EMAIL_ADDRESS_A, 0x3003, PT_STRING8);
MAPI_TAG(PR_EMAIL_ADDRESS_W, 0x3003, PT_UNICODE);
MAPI_TAG(PR_ADDRTYPE_A, 0x3002, PT_STRING8);
MAPI_TAG(PR_ADDRTYPE_W, 0x3002, PT_UNICODE);
MAPI_TAG(PR_SMTP_ADDRESS_W, 0x39FE, PT_UNICODE);
MAPI_TAG(PR_ROWID, 0x3000, PT_LONG);
MAPI_TAG(PR_RECIPIENT_TYPE, 0x0C15, PT_LONG);
MAPI_TAG(PR_SUBJECT_A, 0x0037, PT_STRING8);
MAPI_TAG(PR_SUBJECT_W, 0x0037, PT_UNICODE);
MAPI_TAG(PR_MESSAGE_CLASS_W, 0x001A, PT_UNICODE);
MAPI_TAG(PR_MESSAGE_SIZE, 0x0E08, PT_LONG);
MAPI_TAG(PR_MESSAGE_FLAGS, 0x0E07, PT_LONG);
MAPI_TAG(PR_LAST_MODIFICATION_TIME, 0x3008, PT_SYSTIME);
MAPI_TAG(PR_CREATION_TIME, 0x3007, PT_SYSTIME);
MAPI_TAG(PR_CLIENT_SUBMIT_TIME, 0x0039, PT_SYSTIME);
MAPI_TAG(PR_MESSAGE_DELIVERY_TIME, 0x0E06, PT_SYSTIME);
MAPI_TAG(PR_SENDER_NAME_W, 0x0C1A, PT_UNICODE);
MAPI_TAG(PR_SENDER_EMAIL_ADDRESS_W, 0x0C1F, PT_UNICODE);
MAPI_TAG(PR_SENDER_ADDRTYPE_W, 0x0C1E, PT_UNICODE);
MAPI_TAG(PR_SENT_REPRESENTING_NAME_W, 0x0042, PT_UNICODE);
MAPI_TAG(PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, 0x0065, PT_UNICODE);
MAPI_TAG(PR_SENT_REPRESENTING_ADDRTYPE_W, 0x0064, PT_UNICODE);
MAPI_TAG(PR_DISPLAY_TO_W, 0x0E04, PT_UNICODE);
MAPI_TAG(PR_DISPLAY_CC_W, 0x0E03, PT_UNICODE);
MAPI_TAG(PR_DISPLAY_BCC_W, 0x0E02, PT_UNICODE);
MAPI_TAG(PR_BODY_W, 0x1000, PT_UNICODE);
// Binary, unlike PR_BODY_W: the length is in bin.cb and no terminating zero may be assumed.
MAPI_TAG(PR_HTML, 0x1013, PT_BINARY);
MAPI_TAG(PR_TRANSPORT_MESSAGE_HEADERS_W, 0x007D, PT_UNICODE);
MAPI_TAG(PR_INTERNET_MESSAGE_ID_W, 0x1035, PT_UNICODE);
MAPI_TAG(PR_HASATTACH, 0x0E1B, PT_BOOLEAN);
MAPI_TAG(PR_ATTACH_NUM, 0x0E21, PT_LONG);
MAPI_TAG(PR_ATTACH_METHOD, 0x3705, PT_LONG);
MAPI_TAG(PR_ATTACH_FILENAME_W, 0x3704, PT_UNICODE);
MAPI_TAG(PR_ATTACH_LONG_FILENAME_W, 0x3707, PT_UNICODE);
MAPI_TAG(PR_ATTACH_DATA_BIN, 0x3701, PT_BINARY);
MAPI_TAG(PR_ATTACH_MIME_TAG_W, 0x370E, PT_UNICODE);
MAPI_TAG(PR_ATTACH_SIZE, 0x0E20, PT_LONG);
MAPI_TAG(PR_RENDERING_POSITION, 0x370B, PT_LONG);
MAPI_TAG(PR_FOLDER_TYPE, 0x3601, PT_LONG);
MAPI_TAG(PR_CONTENT_COUNT, 0x3602, PT_LONG);
MAPI_TAG(PR_SUBFOLDERS, 0x360A, PT_BOOLEAN);
// An object property has no value in the union; its content is reached by opening it as an
// interface.
MAPI_TAG(PR_ACL_TABLE, 0x3FE0, PT_OBJECT);
// A 64-bit value, read from Value.li and signed, which the member id -1 of "Anonymous" relies on.
MAPI_TAG(PR_MEMBER_ID, 0x6671, PT_I8);
MAPI_TAG(PR_MEMBER_NAME_A, 0x6672, PT_STRING8);
MAPI_TAG(PR_MEMBER_RIGHTS, 0x6673, PT_LONG);
MAPI_TAG(PR_MDB_PROVIDER, 0x3414, PT_BINARY);
MAPI_TAG(PR_RESOURCE_FLAGS, 0x3009, PT_LONG);
MAPI_TAG(PR_DEFAULT_STORE, 0x3400, PT_BOOLEAN);
MAPI_TAG(PR_PROVIDER_DISPLAY_A, 0x3006, PT_STRING8);
MAPI_TAG(PR_STATUS_CODE, 0x3E04, PT_LONG);
MAPI_TAG(PR_RESOURCE_METHODS, 0x3E02, PT_LONG);
MAPI_TAG(PR_RESOURCE_TYPE, 0x3E03, PT_LONG);
MAPI_TAG(PR_IDENTITY_ENTRYID, 0x3E01, PT_BINARY);
MAPI_TAG(PR_EMS_AB_HOME_MTA_A, 0x8007, PT_STRING8);
MAPI_TAG(PR_SERVICE_NAME_A, 0x3D09, PT_STRING8);
MAPI_TAG(PR_SERVICE_UID, 0x3D0C, PT_BINARY);
MAPI_TAG(PR_PROFILE_UNRESOLVED_NAME, 0x6607, PT_STRING8);
MAPI_TAG(PR_PROFILE_UNRESOLVED_SERVER, 0x6608, PT_STRING8);
MAPI_TAG(PR_DEFAULT_PROFILE, 0x3D04, PT_BOOLEAN);
MAPI_TAG(PR_IPM_SUBTREE_ENTRYID, 0x35E0, PT_BINARY);
MAPI_TAG(PR_IPM_OUTBOX_ENTRYID, 0x35E2, PT_BINARY);
MAPI_TAG(PR_IPM_WASTEBASKET_ENTRYID, 0x35E3, PT_BINARY);
MAPI_TAG(PR_IPM_SENTMAIL_ENTRYID, 0x35E4, PT_BINARY);
MAPI_TAG(PR_IPM_PUBLIC_FOLDERS_ENTRYID, 0x6631, PT_BINARY);
#undef MAPI_TAG

// Object types (OpenEntry).
constexpr ULONG MAPI_STORE = 1;
constexpr ULONG MAPI_FOLDER = 3;
constexpr ULONG MAPI_MESSAGE = 5;
constexpr ULONG MAPI_MAILUSER = 6;
constexpr ULONG MAPI_ATTACH = 7;

// Flags.
constexpr ULONG MAPI_MODIFY = 0x00000001;
constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
// Shares its bit with MAPI_NEW_SESSION, just as MAPI_MODIFY shares one with MDB_NO_DIALOG. A flag
// has meaning only for the call it belongs to, so flags of different calls must not be mixed.
constexpr ULONG MAPI_CREATE = 0x00000002;
// Tells a call that its strings are UTF-16; without it they are in the ANSI code page.
constexpr ULONG MAPI_UNICODE = 0x80000000;
constexpr ULONG MDB_NO_DIALOG = 0x00000001;
constexpr ULONG MDB_TEMPORARY = 0x00000020;
constexpr ULONG MDB_NO_MAIL = 0x00000080;
constexpr ULONG LOGOFF_NO_WAIT = 0x00000001;
constexpr ULONG KEEP_OPEN_READONLY = 0x00000001;
constexpr ULONG KEEP_OPEN_READWRITE = 0x00000002;
constexpr ULONG OPENSTORE_USE_ADMIN_PRIVILEGE = 0x00000001;
constexpr ULONG OPENSTORE_PUBLIC = 0x00000002;
constexpr ULONG OPENSTORE_HOME_LOGON = 0x00000004;
constexpr ULONG OPENSTORE_TAKE_OWNERSHIP = 0x00000008;
constexpr ULONG MODRECIP_ADD = 0x00000002;
// The recipient types are plain numbers, not bits: MAPI_BCC is 3, which equals MAPI_TO | MAPI_CC,
// so test them with ==.
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;
constexpr ULONG MSGFLAG_READ = 0x00000001;
constexpr ULONG MSGFLAG_UNSENT = 0x00000008;
constexpr ULONG MSGFLAG_HASATTACH = 0x00000010;
constexpr ULONG ATTACH_BY_VALUE = 1;
constexpr ULONG FOLDER_GENERIC = 1;
constexpr ULONG STATUS_DEFAULT_STORE = 0x00000008;
constexpr ULONG STATUS_PRIMARY_IDENTITY = 0x00000002;
// A value for PR_STATUS_CODE, whereas the two constants above are bits of PR_RESOURCE_FLAGS.
constexpr ULONG STATUS_AVAILABLE = 0x00000001;
// This and the next two are values of PR_RESOURCE_TYPE, to be compared as whole numbers.
constexpr ULONG MAPI_STORE_PROVIDER = 33;
constexpr ULONG MAPI_AB = 34;
constexpr ULONG MAPI_SUBSYSTEM = 39;

// Table positions.
typedef ULONG BOOKMARK;
// The predefined positions, used as the origin of a SeekRow; HrQueryAllRows starts from this one.
constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
constexpr BOOKMARK BOOKMARK_CURRENT = 1;
constexpr BOOKMARK BOOKMARK_END = 2;

// Rights of a folder permission row (PR_MEMBER_RIGHTS).
constexpr ULONG frightsReadAny = 0x0000001;
constexpr ULONG frightsCreate = 0x0000002;
// "Owned" and "Any" are separate bits and neither implies the other, which is why
// RightsFromLetters sets both for the letter w.
constexpr ULONG frightsEditOwned = 0x0000008;
constexpr ULONG frightsDeleteOwned = 0x0000010;
constexpr ULONG frightsEditAny = 0x0000020;
constexpr ULONG frightsDeleteAny = 0x0000040;
constexpr ULONG frightsCreateSubfolder = 0x0000080;
// A single bit that does not contain the others: a member with only the letter a has rights 0x100
// and no read bit.
constexpr ULONG frightsOwner = 0x0000100;
constexpr ULONG frightsContact = 0x0000200;
constexpr ULONG frightsVisible = 0x0000400;

// Structured storage modes.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
// Read, write and read-write are the values 0, 1 and 2 of one field, not separate bits. STGM_READ
// cannot be found with &, and write access means either 1 or 2.
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr DWORD STGM_CREATE = 0x00001000;
constexpr DWORD STGM_SIMPLE = 0x08000000;
constexpr DWORD STGM_TRANSACTED = 0x00010000;

// Only a length and a pointer: the structure does not free lpb, and copying it copies the address
// and not the bytes. ScDupPropset therefore copies the data separately.
struct SBinary {
  ULONG cb;
  BYTE* lpb;
};
typedef SBinary* LPSBinary;

struct SPropTagArray {
  // The number of tags that really follow, which can exceed the one declared below.
  ULONG cValues;
  ULONG aulPropTag[1];
};
typedef SPropTagArray* LPSPropTagArray;

// A tag array of N entries laid out as SPropTagArray.
template <ULONG N>
struct SizedSPropTagArray {
  // Not filled in from N; the initializer has to give it, as in tags{1, {tag}}. The two members
  // must keep the order and types of SPropTagArray, because the conversion below reinterprets the
  // same memory.
  ULONG cValues;
  ULONG aulPropTag[N];
  // Lets the array be passed directly where a call expects an SPropTagArray pointer. The pointer
  // refers to this object and is valid only as long as it lives.
  operator SPropTagArray*() { return reinterpret_cast<SPropTagArray*>(this); }
};

// Nothing in the union records which member was set. Read only the one that matches PROP_TYPE of
// the tag beside it, for example l for PT_LONG, b for PT_BOOLEAN and bin for PT_BINARY.
union PropValueUnion {
  short i;
  LONG l;
  ULONG ul;
  // Booleans take 16 bits, so the remaining bytes of the union say nothing about the value.
  unsigned short b;
  LONGLONG li;
  char* lpszA;
  WCHAR* lpszW;
  FILETIME ft;
  SBinary bin;
  GUID* lpguid;
  HRESULT err;
  LONG x;
};

struct SPropValue {
  ULONG ulPropTag;
  // Carries no data; it fills the gap that puts Value at offset 8.
  ULONG dwAlignPad;
  PropValueUnion Value;
};
typedef SPropValue* LPSPropValue;

struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  // Points to cValues properties in a separate buffer, which FreeProws releases row by row.
  SPropValue* lpProps;
};

// With 64-bit pointers a row takes 16 bytes and the array starts at offset 8, so a set of 3 rows
// needs 8 + 3 * 16 = 56 bytes.
struct SRowSet {
  ULONG cRows;
  SRow aRow[1];
};
typedef SRowSet* LPSRowSet;

// An address list has the layout of a row set.
typedef SRow ADRENTRY;
typedef SRowSet ADRLIST;

struct SPropProblem {
  // The position in the array the caller passed, so a problem can be matched to its property even
  // if a tag occurs twice.
  ULONG ulIndex;
  ULONG ulPropTag;
  HRESULT scode;
};
struct SPropProblemArray {
  ULONG cProblem;
  SPropProblem aProblem[1];
};

// Holds no length, so the byte count has to travel beside the pointer. In the identifiers built by
// CEntryID, ab starts with the provider's UID and the kind byte follows at ab[16].
struct ENTRYID {
  BYTE abFlags[4];
  BYTE ab[1];
};
typedef ENTRYID* LPENTRYID;

struct MAPIUID {
  BYTE ab[16];
};

// Restrictions: the two kinds the layer evaluates.
constexpr ULONG RES_CONTENT = 3;
constexpr ULONG RES_PROPERTY = 4;
constexpr ULONG RELOP_EQ = 4;
// The low 16 bits choose how to match and the high bits modify it. As this one is 0 it cannot be
// tested with &; the low half has to be compared as a whole.
constexpr ULONG FL_FULLSTRING = 0x00000;
constexpr ULONG FL_IGNORECASE = 0x10000;

struct SRestriction;
struct SContentRestriction {
  ULONG ulFuzzyLevel;
  // Names the property to look at in each row, while lpProp carries the value to compare it with
  // and has a tag of its own.
  ULONG ulPropTag;
  SPropValue* lpProp;
};
struct SPropertyRestriction {
  ULONG relop;
  ULONG ulPropTag;
  SPropValue* lpProp;
};
struct SRestriction {
  // Selects the member of res: RES_CONTENT goes with resContent and RES_PROPERTY with resProperty.
  // Reading the other one would misinterpret the data.
  ULONG rt;
  union {
    SContentRestriction resContent;
    SPropertyRestriction resProperty;
  } res;
};

// Interface identifiers.
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IMAPIProp = {0x00020303, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IMAPIFolder = {0x0002030C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IMessage = {0x00020307, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IMsgStore = {0x00020306, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IAttachment = {0x00020308, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IMAPITable = {0x00020301, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IExchangeManageStore = {0x559D10B0, 0xA772, 0x11CD, {0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A}};
constexpr IID IID_IExchangeModifyTable = {0x2D734CB0, 0x53FD, 0x101B, {0xB1, 0x9D, 0x08, 0x00, 0x2B, 0x30, 0x56, 0xE3}};
// The message-file class written into the root of a message file.
constexpr CLSID CLSID_MailMessage = {0x00020D0B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Store providers (PR_MDB_PROVIDER) as their 16 bytes.
constexpr BYTE pbExchangeProviderPrimaryUserGuid[16] = {0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B,
                                                        0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17};
// Like the array above, raw bytes in stored order, to be compared with the bytes of a 16-byte
// binary value and not through IsEqualGUID, which takes GUID structures.
constexpr BYTE pbExchangeProviderPublicGuid[16] = {0x78, 0xB2, 0xFA, 0x70, 0xAF, 0xF7, 0x11, 0xCD,
                                                   0x9B, 0xC8, 0x00, 0xAA, 0x00, 0x2F, 0xC4, 0x5A};

// Compares field by field, so the result does not depend on how the structure is laid out in
// memory.
inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
