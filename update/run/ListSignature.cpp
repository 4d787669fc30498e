// The update list's signature: fetched beside the list and checked before the list is unpacked.
#include <exception>

#include "data/Minisign.h"
#include "update/run/GetFilesThr.h"
#include "platform/ScopedRemove.h"

bool GFilesThread::CheckListSignature(const std::string& listArchive) {
    const std::string signatureFile = listArchive + ".minisig";
    const std::string signatureUrl = BaseUrl + "files.lst.bz2.minisig";
    // Whatever happens the signature goes, and the list too unless it holds.
    ScopedRemove removeSignature;
    removeSignature.Arm(signatureFile);
    ScopedRemove removeList;
    removeList.Arm(listArchive);
    try {
        const minisign::PublicKey key = minisign::ParsePublicKey(ListPublicKey);
        if (!DownloadFile(signatureUrl, signatureFile))
            throw minisign::SignatureError(signatureUrl + " cannot be fetched");
        minisign::VerifyFile(key, signatureFile, listArchive);
    } catch (const std::exception& error) {
        ListRefused = std::string("the update list's signature: ") + error.what();
        return false;
    }
    removeList.Release();
    return true;
}
