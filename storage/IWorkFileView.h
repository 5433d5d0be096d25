// What the work file needs of the main view: being told, from the
// conversion thread, that conversion has finished or failed, so that it
// refreshes on the main thread (the registered message's code 9).
#pragma once

class IWorkFileView {
public:
    virtual ~IWorkFileView() = default;
    // Any thread; must only post, never call back into the work file.
    virtual void PostRefresh() = 0;
};
