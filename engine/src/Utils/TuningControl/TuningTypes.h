#pragma once

// The tuning control's classes are nested in TuningControl. They are declared
// here, in a base that TuningControl derives from, so that each family can be
// defined in a header of its own before TuningControl itself, which holds its
// tree by value. Write the names as TuningControl::CBranch and so on.
class TuningTypes
{
public:
    struct CNamedConstant;
    struct CLeafInfo;
    class CValue;
    struct CRowInfo;
    class CNode;
    class CLeaf;
    class CBranch;
    class CStructLoader;
    class CChangeHandler;

protected:
    TuningTypes() = default;
    ~TuningTypes() = default;
};
