navigator.permissions.query({name: "notifications"}).then(
  status => status.state, error => String(error)).then(query => {
  postMessage({permission: Notification.permission, query: query});
});
