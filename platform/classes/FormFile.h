// SPDX-License-Identifier: Apache-2.0
// Form files: the object-pascal form text format, read into components and written back.
//
//   object IWSecDlgForm: TIWSecDlgForm
//     Title = 'Security Settings'
//     OnCreate = IWAppFormCreate
//     object btAddUser: TIWButton
//       Caption = 'Add User'
//       Font.Size = 10
//       OnClick = btAddUserClick
//     end
//   end
//
// Values: integers (also $hex), floats, strings in single quotes ('' for a quote, #nn character
// codes, parts joined with +), identifiers (enumerations, Booleans, colours, component references,
// event handlers), sets [a, b], string lists ( 'a' 'b' ), collections < item ... end >, and dotted
// sub-properties. Errors raise EReadError "<file>(<line>): <what> <name>", for example
// "main.form(12): Property Captio does not exist", "Class TNope not found", "Method X does not
// exist", "Component edX not found", "Invalid value for property Left: '1x' is not a valid integer
// value", "'end' expected but found end of file". A string list property is written
// `Lines.Strings = ( 'a' 'b' )` (`Lines = ( ... )` reads too); a collection `Columns = < item ...
// end >`. #nn is a Unicode code point (stored as UTF-8); the writer keeps UTF-8 text as it is
// and writes only control characters as #nn. A file that fails to read leaves Root without the
// components it had created and with its fields unbound.
#pragma once

#include <string>
#include <string_view>

class TComponent;

// Reads `text` into Root, whose class must be the root object's class or derive from it. Nested
// objects are created through the class registry with Root as owner, get SetParentComponent(the
// enclosing object) when that is not Root, are bound to Root's published field of the same name
// (when there is one), and their events to Root's published methods by name. Component references
// resolve after the whole file is read (a name of Root's components, or of Root itself). Loaded()
// runs on every created component and then on Root. Root is csLoading meanwhile.
void ReadComponentFromText(TComponent* Root, std::string_view text, std::string_view fileName);
// The same for a form file embedded as a resource (Resources.h).
void ReadComponentResource(TComponent* Root, std::string_view resourceName);

// Design-time reading, for a designer that instantiates a framework base class in place of the
// designed form's own class (whose code it does not run): the file's root class need not match
// Root's, and every event keeps the handler's name (MethodNames) without being bound. Returns the
// file's root class name, for WriteComponentForDesign.
std::string ReadComponentForDesign(TComponent* Root, std::string_view text,
                                   std::string_view fileName);

// Writes Root and what GetChildren lists, nested, with only stored properties (IsStoredProp).
// write(read(f)) == f for a file in the writer's layout (two-space indent, declaration order).
std::string WriteComponentToText(const TComponent* Root);
// The design-time writer: Root is written as rootClassName (non-empty), and events from the
// handler names that ReadComponentForDesign or the designer kept.
std::string WriteComponentForDesign(const TComponent* Root, std::string_view rootClassName);
